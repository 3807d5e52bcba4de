#include "capsift/api.hpp"

#include "capsift/extractor.hpp"
#include "io/reader.hpp"
#include "lib/detect.hpp"

namespace capsift {
Result<FileDescription> describe_file(const std::filesystem::path& path) {
  auto reader = io::SeekBufReader::open(path, io::kSmallBuffer);
  if (!reader) return fail(std::move(reader.error()));
  auto detected = lib::detect(*reader);
  if (!detected) return fail(std::move(detected.error()));
  return detected->demuxer->describe(*reader, path, detected->format);
}

Result<std::vector<PgsTrackInfo>> list_pgs_tracks(const std::filesystem::path& path) {
  auto described = describe_file(path);
  if (!described) return fail(std::move(described.error()));
  return std::move(described->tracks);
}

Result<std::pair<std::vector<DisplaySet>, IoStats>> extract_display_sets_with_stats(
    const std::filesystem::path& path, std::optional<std::uint32_t> track_id) {
  ExtractOptions options;
  if (track_id) options.tracks = {*track_id};
  auto opened = Extractor::open(path, options);
  if (!opened) return fail(std::move(opened.error()));
  Extractor& ex = *opened;
  std::optional<std::uint32_t> target = track_id;
  if (!track_id && !ex.tracks().empty()) target = ex.tracks().front().track_id;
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

}  // namespace capsift
