// Announced frame counts from the Matroska tags.
//
// Muxers store per-track statistics as tags; the one named
// "NUMBER_OF_FRAMES" counts a track's blocks, which for a PGS track is its
// number of display sets. A Tag names its tracks by TrackUID in Targets
// and holds SimpleTags of TagName and TagString:
//
//   Tags > Tag > Targets > TagTrackUID...
//              > SimpleTag > TagName "NUMBER_OF_FRAMES", TagString "  42 "
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "capsift/error.hpp"
#include "io/reader.hpp"

namespace capsift::mkv {

using FrameCounts = std::unordered_map<std::uint64_t, std::uint64_t>;  // TrackUID -> count

// Reads the Tags element at `offset` and maps each of `track_uids` that a
// Tag targets to that Tag's NUMBER_OF_FRAMES. Other UIDs (0 included) are
// ignored, as are counts that are not plain unsigned decimal numbers. An
// offset that does not hold Tags gives an empty map; read errors are
// returned, and callers treat them as "no counts".
Result<FrameCounts> parse_tags_frame_counts(io::SeekBufReader& reader, std::uint64_t offset,
                                            std::span<const std::uint64_t> track_uids);

// A TagString as a count: white space trimmed from both ends, an optional
// "+", then decimal digits only, within 64 bits.
std::optional<std::uint64_t> parse_frame_count(std::string_view text);

}  // namespace capsift::mkv
