// One-call library functions for the common jobs: list a file's PGS tracks,
// extract one track or all of them, count a .sup file's display sets, and
// (capsift/sup_writer.hpp) write display sets as a .sup file.
// Each opens the file itself and closes it before returning.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "capsift/byte_source.hpp"
#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/export.hpp"
#include "capsift/sup_writer.hpp"
#include "capsift/types.hpp"

namespace capsift {

// The PGS tracks of a file, in container order, without decoding any
// display set. A .sup file has one track: id 0, every optional field absent.
CAPSIFT_API Result<std::vector<PgsTrackInfo>> list_pgs_tracks(const std::filesystem::path& path);

// The container and PGS tracks of a file (list_pgs_tracks's list). A
// playlist (.mpls) or disc folder is described by its title: `playlist`
// picks a playlist of the folder (see ExtractOptions::playlist).
CAPSIFT_API Result<FileDescription> describe_file(const std::filesystem::path& path,
                                                  std::optional<unsigned> playlist = std::nullopt);

// describe_file over bytes from `source` (capsift/byte_source.hpp): a
// container file's bytes, never a playlist or a disc folder.
CAPSIFT_API Result<FileDescription> describe_source(std::shared_ptr<const ByteSource> source);

// One playlist of a disc, as `capsift tracks --playlists` lists it.
struct PlaylistSummary {
  unsigned number = 0;  // 00800.mpls is 800
  double duration_ms = 0.0;
  std::vector<std::string> clips;  // each PlayItem's clip name, in order
  // The PG streams of the first PlayItem's STN table, in STN order, with
  // the language it gives (absent where it gives none).
  std::vector<std::optional<std::string>> pg_languages;
  bool multi_angle = false;  // a PlayItem offers several angles
};

// Every playlist of the disc folder that `path` is in or names (a .mpls
// file, a BDMV folder or the folder holding it), by number.
CAPSIFT_API Result<std::vector<PlaylistSummary>> list_disc_playlists(
    const std::filesystem::path& path);

// The summary of the title that `path` and `playlist` name (as
// Extractor::open reads it); nothing when `path` is not a playlist or a
// folder, or names none.
CAPSIFT_API std::optional<PlaylistSummary> title_summary(const std::filesystem::path& path,
                                                         std::optional<unsigned> playlist);

// One track's display sets in stream order. With no id, the first listed
// track (or, when none is listed, every display set). An id that matches no
// track gives an empty list.
CAPSIFT_API Result<std::vector<DisplaySet>> extract_display_sets(
    const std::filesystem::path& path, std::optional<std::uint32_t> track_id);

// As extract_display_sets, with the reader's statistics after the last step.
CAPSIFT_API Result<std::pair<std::vector<DisplaySet>, IoStats>> extract_display_sets_with_stats(
    const std::filesystem::path& path, std::optional<std::uint32_t> track_id);

// Every track, grouped, in order of each track's first display set.
CAPSIFT_API Result<std::vector<TrackDisplaySets>> extract_all_display_sets(
    const std::filesystem::path& path);

// TrackNotFound for the first id in `ids` that no entry of `tracks` (a
// file's PGS tracks, e.g. Extractor::file_tracks()) has: a track asked for
// by a typo must not pass for a track without subtitles, so a program
// checks its ids before it writes anything.
CAPSIFT_API Result<void> require_tracks(std::span<const PgsTrackInfo> tracks,
                                        std::span<const std::uint32_t> ids);

// A .sup file's display sets counted from its segment headers and PCS
// payloads alone (every other payload is sought over).
struct SupCounts {
  std::uint64_t total = 0;    // END segments
  std::uint64_t content = 0;  // PCS segments with at least one composition object
  std::uint64_t clear = 0;    // PCS segments with none
  friend bool operator==(const SupCounts&, const SupCounts&) = default;
};
CAPSIFT_API Result<SupCounts> count_sup_display_sets(const std::filesystem::path& path);

// What each track of a file holds: its display sets, those that show a
// forced object (capsift/forced.hpp), and the times of the first and the
// last. Read through the fastest path there is: a .sup file's composition
// segments alone, anything else the way Extractor::visit_by_track reads it.
struct TrackCounts {
  std::uint32_t track_id = 0;
  std::uint64_t display_sets = 0;
  std::uint64_t forced_display_sets = 0;
  std::optional<double> first_ms;  // nothing when the track has no display set
  std::optional<double> last_ms;
  friend bool operator==(const TrackCounts&, const TrackCounts&) = default;
};
// One entry per track of the file, in container order. `playlist` as for
// describe_file.
CAPSIFT_API Result<std::vector<TrackCounts>> count_track_display_sets(
    const std::filesystem::path& path, std::optional<unsigned> playlist = std::nullopt);
// The same over bytes from `source`: a container file's bytes.
CAPSIFT_API Result<std::vector<TrackCounts>> count_track_display_sets(
    std::shared_ptr<const ByteSource> source);

}  // namespace capsift
