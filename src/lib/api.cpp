/*
 * Offers the library's top-level calls over a path or byte source. Some summarise Blu-ray
 * playlists, some describe a file's tracks, and some extract or count display sets. Blu-ray calls
 * go through find_bdmv, for_each_playlist and open_title, then summary_of. Description goes
 * through lib::describe, or, for a byte source, detection followed by the detected demuxer's
 * describe. Extraction and counting open an Extractor and drain it by next, collect_by_track or
 * visit_by_track; counting uses a container's own count routine instead when one applies.
 */
#include "capsift/api.hpp"

#include <algorithm>

#include "bluray/disc.hpp"
#include "bluray/title_reader.hpp"
#include "capsift/extractor.hpp"
#include "capsift/forced.hpp"
#include "lib/demuxer.hpp"
#include "lib/detect.hpp"
#include "lib/extractor_access.hpp"

namespace capsift {
namespace {

PlaylistSummary summary_of(const bluray::DiscPlaylist& p) {
  PlaylistSummary summary;
  summary.number = p.number;
  // The duration is multiplied by 2 and divided by 90, that is divided by 45, to give
  // milliseconds: a duration of 45000 gives 1000 ms.
  summary.duration_ms = static_cast<double>(2 * p.playlist.duration()) / 90.0;
  for (const bluray::PlayItem& item : p.playlist.items) {
    summary.clips.push_back(item.clip);
    // The playlist counts as multi-angle when any one of its items is.
    summary.multi_angle = summary.multi_angle || item.multi_angle;
  }
  if (!p.playlist.items.empty()) {
    // Languages come from the first play item's streams only, keeping those whose coding type is
    // kCodingPgs.
    for (const bluray::PlaylistStream& s : p.playlist.items.front().pg_streams) {
      if (s.coding_type != bluray::kCodingPgs) continue;
      summary.pg_languages.push_back(bluray::stn_language(s));
    }
  }
  return summary;
}

}  // namespace

Result<std::vector<PlaylistSummary>> list_disc_playlists(const std::filesystem::path& path) {
  const auto bdmv = bluray::find_bdmv(path);
  if (!bdmv) {
    return fail(PgsError::invalid_ts("playlist: no BDMV/PLAYLIST folder for " + path.string()));
  }
  std::vector<PlaylistSummary> out;
  auto listed = bluray::for_each_playlist(
      *bdmv, [&](const bluray::DiscPlaylist& p) { out.push_back(summary_of(p)); });
  if (!listed) return fail(std::move(listed.error()));
  return out;
}

std::optional<PlaylistSummary> title_summary(const std::filesystem::path& path,
                                             std::optional<unsigned> playlist) {
  // Any failure, from a path that is not a playlist input to a title that fails to open, yields
  // nullopt, with no error kept.
  if (!bluray::is_playlist_input(path)) return std::nullopt;
  auto title = bluray::open_title(path, playlist);
  if (!title) return std::nullopt;
  return summary_of(title->playlist);
}

Result<FileDescription> describe_file(const std::filesystem::path& path,
                                      std::optional<unsigned> playlist) {
  return lib::describe(path, playlist);
}

Result<FileDescription> describe_source(std::shared_ptr<const ByteSource> source) {
  if (!source) return fail(IoError::invalid_data("no byte source to read"));
  // A small buffer is enough for detection and description, which read headers, not the whole
  // stream.
  lib::Input input(io::SeekBufReader::with_capacity(io::kSmallBuffer, std::move(source)));
  auto detected = lib::detect(*input);
  if (!detected) return fail(std::move(detected.error()));
  lib::OpenRequest request;
  request.format = detected->format;
  return detected->demuxer->describe(input, request);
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
  // With no track asked for, only the first listed track's sets are kept. With no tracks at all,
  // target stays empty and every set passes the test below.
  if (!track_id && !ex.tracks().empty()) target = ex.tracks().front().track_id;
  std::vector<DisplaySet> sets;
  while (auto item = ex.next()) {
    if (!*item) return fail(std::move(item->error()));
    if (!target || (*item)->track_id == *target) sets.push_back(std::move((*item)->display_set));
  }
  // The stats are taken after the loop, so they cover the whole reading.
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
  // collect_by_track consumes the extractor, hence the move.
  return std::move(*opened).collect_by_track();
}

}  // namespace capsift

namespace capsift {

namespace {

// The counts of what `ex` reads, as count_track_display_sets describes them.
Result<std::vector<TrackCounts>> count_opened(Result<Extractor> ex) {
  if (!ex) return fail(std::move(ex.error()));
  std::vector<TrackCounts> counts;
  for (const PgsTrackInfo& track : ex->tracks()) {
    TrackCounts& c = counts.emplace_back();
    c.track_id = track.track_id;
  }
  // untouched_reading yields a demuxer only when the extractor has not begun reading. That is one
  // of the three conditions below for the container's own count routine.
  lib::Demuxer* reading = lib::ExtractorAccess::untouched_reading(*ex);
  const lib::DemuxerEntry& entry = lib::ExtractorAccess::container(*ex);
  // The fast path needs an unread demuxer, a count routine from the container, and exactly one
  // track; otherwise every display set is decoded and tallied.
  if (reading && entry.count != nullptr && counts.size() == 1) {
    if (auto r = entry.count(*reading, counts.front()); !r) {
      return fail(std::move(r.error()));
    }
    return counts;
  }
  auto visited = std::move(*ex).visit_by_track([&](const PgsTrackInfo& info, DisplaySet&& set) {
    const auto track = std::ranges::find(counts, info.track_id, &TrackCounts::track_id);
    // Sets of a track not in the list are skipped without error.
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

}  // namespace

Result<std::vector<TrackCounts>> count_track_display_sets(const std::filesystem::path& path,
                                                          std::optional<unsigned> playlist) {
  ExtractOptions options;
  options.playlist = playlist;
  // The playlist option picks the Blu-ray title to count; it is left empty for other inputs.
  return count_opened(Extractor::open(path, options));
}

Result<std::vector<TrackCounts>> count_track_display_sets(
    std::shared_ptr<const ByteSource> source) {
  return count_opened(Extractor::open(std::move(source)));
}

}  // namespace capsift
