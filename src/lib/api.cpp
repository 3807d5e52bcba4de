#include "capsift/api.hpp"

#include <algorithm>

#include "capsift/extractor.hpp"
#include "capsift/forced.hpp"
#include "io/reader.hpp"
#include "lib/detect.hpp"
#include "sup/stream.hpp"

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

namespace capsift {

Result<std::vector<TrackCounts>> count_track_display_sets(const std::filesystem::path& path) {
  auto ex = Extractor::open(path);
  if (!ex) return fail(std::move(ex.error()));
  std::vector<TrackCounts> counts;
  for (const PgsTrackInfo& track : ex->tracks()) {
    TrackCounts& c = counts.emplace_back();
    c.track_id = track.track_id;
  }
  if (ex->format() == ContainerFormat::Sup) {
    // The composition segments alone say it all; the rest is sought over.
    sup::SupCompositions shown;
    auto sup = sup::count_display_sets(path, &shown);
    if (!sup) return fail(std::move(sup.error()));
    TrackCounts& track = counts.front();
    track.display_sets = sup->total;
    track.forced_display_sets = shown.forced;
    if (shown.first_pts) track.first_ms = static_cast<double>(*shown.first_pts) / 90.0;
    if (shown.last_pts) track.last_ms = static_cast<double>(*shown.last_pts) / 90.0;
    return counts;
  }
  auto visited = std::move(*ex).visit_by_track([&](const PgsTrackInfo& info, DisplaySet&& set) {
    const auto track = std::ranges::find(counts, info.track_id, &TrackCounts::track_id);
    if (track == counts.end()) return Result<void>{};
    ++track->display_sets;
    if (shows_forced(set)) ++track->forced_display_sets;
    // Tracks read in parallel come in time order per track, not file order.
    track->first_ms = std::min(track->first_ms.value_or(set.pts_ms), set.pts_ms);
    track->last_ms = std::max(track->last_ms.value_or(set.pts_ms), set.pts_ms);
    return Result<void>{};
  });
  if (!visited) return fail(std::move(visited.error()));
  return counts;
}

}  // namespace capsift
