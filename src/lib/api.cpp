#include "capsift/api.hpp"

#include "capsift/extractor.hpp"
#include "io/reader.hpp"
#include "lib/detect.hpp"
#include "lib/open_state.hpp"
#include "lib/sup_writer.hpp"

namespace capsift {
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
  auto out = lib::SupWriter::create(path);
  if (!out) return fail(std::move(out.error()));
  for (const auto& set : display_sets) {
    if (auto r = out->write(set); !r) return r;
  }
  return out->finish();
}

}  // namespace capsift
