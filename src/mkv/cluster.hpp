// Reading the PGS blocks out of Clusters, whole or at the places the cue
// index names.
//
// A Cluster holds a Timestamp (ticks) and blocks, each a SimpleBlock or a
// Block inside a BlockGroup (with BlockDuration, ReferenceBlock, ...):
//
//   Cluster > Timestamp, SimpleBlock..., BlockGroup > Block, BlockDuration
//
// Scans come in two access modes. Sequential scans (the front-to-back
// reader, 2 MiB buffer) read unwanted data through the buffer so the disk
// sees one forward stream; cue-driven scans seek over it, so only block
// headers of unwanted tracks are read.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "capsift/error.hpp"
#include "io/reader.hpp"
#include "mkv/block.hpp"
#include "mkv/cues.hpp"

namespace capsift::mkv {

// Scans the children of a Cluster whose data is `size` bytes at
// `data_start` and returns the blocks of `track_numbers` in Cluster order.
// Blocks before the Cluster's Timestamp are timed from 0. Not `sequential`:
// the reader first seeks to `data_start`; sequential: it must stand there.
// An unreadable child header ends the scan quietly with what was found; an
// unreadable Timestamp, block header or block data, or a failed pass-over,
// is an error.
Result<std::vector<PgsBlock>> scan_cluster_inner(io::SeekBufReader& reader,
                                                 std::uint64_t data_start, std::uint64_t size,
                                                 std::span<const std::uint64_t> track_numbers,
                                                 bool sequential);

// What one reader remembers across the cue points of one pass. It belongs
// to that reader and starts empty.
struct ClusterMemo {
  // Cluster file offset -> offset of its data, so a Cluster is located once.
  std::unordered_map<std::uint64_t, std::uint64_t> cluster_data_starts;
  // Clusters already scanned in full.
  std::unordered_set<std::uint64_t> scanned_clusters;
  // Blocks already read through a relative position: an index that names
  // one block many times yields it once.
  std::unordered_set<std::uint64_t> read_blocks;
};

// The blocks one cue point designates: with a relative position, the one
// block there (taking the cue's time); without, every wanted block of the
// Cluster, which is scanned in full at most once per memo. A position that
// holds no Cluster, or a Cluster of unknown size, gives no blocks; errors
// reading the Cluster's ID or size, or inside the blocks, are returned.
Result<std::vector<PgsBlock>> extract_blocks_for_cue_point(
    io::SeekBufReader& reader, const PgsCuePoint& cue_point,
    std::span<const std::uint64_t> track_numbers, ClusterMemo& memo);

}  // namespace capsift::mkv
