// The Matroska metadata pass: everything about a Matroska or WebM file that
// is known before any block is read.
//
// prepare_mkv_metadata reads the EBML header, maps the Segment, and reads
// the Tracks, Info, Cues and Tags elements that the map names. Video and
// audio data are never touched: only headers and those elements are read,
// the rest is passed over by seeking.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"
#include "mkv/cues.hpp"
#include "mkv/header.hpp"
#include "mkv/tags.hpp"
#include "mkv/tracks.hpp"

namespace capsift::mkv {

struct MkvMetadata {
  bool webm = false;  // the EBML header's DocType is "webm", not "matroska"
  SegmentLayout segment;
  std::optional<double> duration;             // Segment Duration, in ticks
  std::uint64_t timestamp_scale = 1'000'000;  // nanoseconds per tick
  std::vector<MkvPgsTrack> tracks;            // file order; never empty
  std::vector<std::uint64_t> track_numbers;   // the tracks' numbers, same order
  // Track number -> compression, for the tracks whose blocks are compressed.
  std::unordered_map<std::uint64_t, ContentCompAlgo> compression;
  // Absent when there are no Cues or they hold no entry for a PGS track.
  std::optional<std::vector<PgsCuePoint>> cue_points;
  FrameCounts frame_counts;  // TrackUID -> NUMBER_OF_FRAMES; empty when unavailable
  // The numbers of the tracks that `cue_points` has an entry for.
  std::unordered_set<std::uint64_t> cued_tracks;
};

// Reads the metadata of the file behind `reader`, from offset 0. Fails
// with InvalidMkv "Tracks element not found" when the Segment scan finds no
// Tracks, with NoPgsTracks when Tracks list no PGS track, and with the
// error of the header, Segment, Tracks, Info or Cues reading. Unreadable
// Tags only cost the frame counts. An Info, Cues or Tags element that runs
// past the end of the file (one cut short) is treated as missing; a read
// failure of the operating system fails the pass wherever it happens.
Result<MkvMetadata> prepare_mkv_metadata(io::SeekBufReader& reader);

// The public description of one PGS track: its number as track_id, its
// language, name and flags, the count its tags announce (by TrackUID), and
// whether the cue index has an entry for it.
PgsTrackInfo mkv_track_to_info(const MkvPgsTrack& track, const FrameCounts& frame_counts,
                               const std::optional<std::vector<PgsCuePoint>>& cue_points);
// The same, with the index's verdict already known (MkvMetadata::cued_tracks).
PgsTrackInfo mkv_track_to_info(const MkvPgsTrack& track, const FrameCounts& frame_counts,
                               bool has_cues);

}  // namespace capsift::mkv
