// Finding where to start reading Clusters for a start time.
//
// The first guess interpolates the start time into the Segment by its
// Duration; a bisection between the first Cluster and that guess then
// probes for a Cluster header at the midpoint (reading element headers
// exactly there, no byte search) and compares its Timestamp with the start.
// At most kMaxProbes probes of at most kProbeWindow bytes each. The result
// is never past the guess and never before the first Cluster, and lies
// kBackoff before the best Cluster found, so that display sets starting a
// little earlier are still met (the Extractor drops what is too early).
#pragma once

#include <cstdint>

#include "io/reader.hpp"

namespace capsift::mkv {

inline constexpr int kMaxProbes = 20;
inline constexpr std::uint64_t kProbeWindow = 512 * 1024;
inline constexpr std::uint64_t kBackoff = 2 * 1024 * 1024;

// `first` is the first Cluster's offset, `end` the Segment's end (the
// search never goes past the end of the file), ticks in TimestampScale
// units (`duration_ticks` > 0).
std::uint64_t find_start_offset(io::SeekBufReader& reader, std::uint64_t first, std::uint64_t end,
                                std::uint64_t start_ticks, std::uint64_t duration_ticks);

}  // namespace capsift::mkv
