// Where to start reading Clusters for a start time: the Matroska demuxer's
// timestamp probe (lib/seek_start.hpp).
//
// The first guess interpolates the start time into the Segment by its
// Duration; the shared search (seek/start_search.hpp) bisects between the
// first Cluster and that guess. Its probe looks for a Cluster header at the
// midpoint (reading element headers exactly there, no byte search) and
// compares its Timestamp with the start. The result is never past the guess
// and never before the first Cluster, and lies seek::kResolution before the
// best Cluster found, so that display sets starting a little earlier are
// still met (the Extractor drops what is too early).
#pragma once

#include <cstdint>
#include <functional>

#include "io/reader.hpp"
#include "seek/start_search.hpp"

namespace capsift::mkv {

// The search through `reader`, which must outlive it, ending in `begin`.
// `first` is the first Cluster's offset, `end` the Segment's end (the search
// never goes past the end of the file), ticks in TimestampScale units
// (`duration_ticks` > 0).
seek::StartSearch cluster_search(io::SeekBufReader& reader, std::uint64_t first, std::uint64_t end,
                                 std::uint64_t start_ticks, std::uint64_t duration_ticks,
                                 std::function<void(std::uint64_t offset)> begin);

}  // namespace capsift::mkv
