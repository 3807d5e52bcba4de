// The cue index entries of the PGS tracks.
//
// The Cues element is a Matroska file's seek index: each CuePoint has a
// time and one CueTrackPositions per indexed track, naming the Cluster
// (relative to the Segment's data) and often the block's offset inside the
// Cluster's data:
//
//   Cues > CuePoint > CueTime
//                   > CueTrackPositions > CueTrack, CueClusterPosition,
//                                         CueRelativePosition
//
// Entries of other tracks are dropped as they are read. Nothing is sorted,
// merged or checked: a position that holds no Cluster is passed on as is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/limits.hpp"
#include "io/reader.hpp"

namespace capsift::mkv {

struct PgsCuePoint {
  std::uint64_t time = 0;  // CueTime, in Matroska ticks
  std::uint64_t track_number = 0;
  std::uint64_t cluster_position = 0;  // absolute file offset of the Cluster
  // Offset of the block from the start of the Cluster's data, if given.
  std::optional<std::uint64_t> relative_position;

  friend bool operator==(const PgsCuePoint&, const PgsCuePoint&) = default;
};

// Reads the Cues element at `cues_position` and returns, in file order, one
// PgsCuePoint per CueTrackPositions of a track in `track_numbers`. An index
// of more than kMaxCueEntries CuePoints and CueTrackPositions yields no
// entries at all: reading stops there, and the caller reads the Clusters.
// `data_start` is the Segment's data offset that cluster positions count
// from.
Result<std::vector<PgsCuePoint>> parse_cues_for_tracks(
    io::SeekBufReader& reader, std::uint64_t cues_position, std::uint64_t data_start,
    std::span<const std::uint64_t> track_numbers);

}  // namespace capsift::mkv
