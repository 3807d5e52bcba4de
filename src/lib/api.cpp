#include "capsift/api.hpp"

#include "capsift/extractor.hpp"
#include "io/reader.hpp"
#include "io/writer.hpp"
#include "lib/detect.hpp"
#include "lib/open_state.hpp"

namespace capsift {
namespace {

// Batches the many small segment writes.
constexpr std::size_t kSupWriteBuffer = 8192;

}  // namespace

Result<std::vector<PgsTrackInfo>> list_pgs_tracks(const std::filesystem::path& path) {
  auto reader = io::SeekBufReader::open(path, io::kSmallBuffer);
  if (!reader) return fail(std::move(reader.error()));
  auto format = lib::detect_format(*reader);
  if (!format) return fail(std::move(format.error()));
  return lib::describe_tracks(std::move(*reader), path, *format);
}

Result<std::pair<std::vector<DisplaySet>, IoStats>> extract_display_sets_with_stats(
    const std::filesystem::path& path, std::optional<std::uint32_t> track_id) {
  auto opened = Extractor::open(path);
  if (!opened) return fail(std::move(opened.error()));
  // The Extractor stays local, so a history copy could never be read.
  Extractor ex = std::move(*opened).with_history(false);
  std::optional<std::uint32_t> target = track_id;
  if (track_id) {
    const std::uint32_t ids[] = {*track_id};
    ex = std::move(ex).with_track_filter(ids);
  } else if (!ex.tracks().empty()) {
    target = ex.tracks().front().track_id;
  }
  std::vector<DisplaySet> sets;
  while (auto item = ex.next()) {
    if (!*item) return fail(std::move(item->error()));
    if (!target || (*item)->track_id == *target) sets.push_back(std::move((*item)->display_set));
  }
  return std::pair{std::move(sets), ex.stats()};
}

Result<std::vector<DisplaySet>> extract_display_sets(const std::filesystem::path& path,
                                                     std::optional<std::uint32_t> track_id) {
  auto extracted = extract_display_sets_with_stats(path, track_id);
  if (!extracted) return fail(std::move(extracted.error()));
  return std::move(extracted->first);
}

Result<std::vector<TrackDisplaySets>> extract_all_display_sets(const std::filesystem::path& path) {
  auto opened = Extractor::open(path);
  if (!opened) return fail(std::move(opened.error()));
  return std::move(*opened).collect_by_track();
}

Result<void> write_sup_file(std::span<const DisplaySet> display_sets,
                            const std::filesystem::path& path) {
  auto out = io::BufWriter::create(path, kSupWriteBuffer);
  if (!out) return fail(std::move(out.error()));
  for (const auto& set : display_sets) {
    for (const auto& segment : set.segments) {
      std::uint8_t header[kPgsHeaderSize] = {0x50, 0x47};
      const auto put32 = [&header](std::size_t at, std::uint64_t v) {
        for (std::size_t k = 0; k < 4; ++k) {
          header[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
        }
      };
      put32(2, segment.pts);
      put32(6, segment.dts);
      header[10] = static_cast<std::uint8_t>(segment.segment_type);
      header[11] = static_cast<std::uint8_t>(segment.payload.size() >> 8);
      header[12] = static_cast<std::uint8_t>(segment.payload.size());
      if (auto r = out->write(header); !r) return r;
      if (auto r = out->write(segment.payload); !r) return r;
    }
  }
  return out->finish();
}

}  // namespace capsift
