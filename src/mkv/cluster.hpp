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
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "capsift/error.hpp"
#include "io/reader.hpp"
#include "mkv/block.hpp"
#include "mkv/cues.hpp"

namespace capsift::mkv {

// What one Cluster scan found.
struct ClusterScan {
  std::vector<PgsBlock> blocks;  // the wanted blocks, in Cluster order
  // Where the Cluster ends: its declared end, or for a Cluster of unknown
  // size the start of the element that ended it (or the end of the file).
  std::uint64_t end = 0;
  // The Cluster runs past the end of the file (an interrupted download or
  // copy): `blocks` hold every whole block before the cut.
  bool cut = false;
};

// Scans the children of a Cluster whose data is `size` bytes at
// `data_start` and returns the blocks of `track_numbers` in Cluster order.
// Blocks before the Cluster's Timestamp are timed from 0. Not `sequential`:
// the reader first seeks to `data_start`; sequential: it must stand there,
// and data up to the buffer's size is read through rather than sought over.
//
// A Cluster of unknown size (written by muxers that cannot seek back to
// patch sizes, such as live recorders) has no end of its own: it ends where
// an element begins that cannot be one of its children (the next Cluster,
// Cues, Tags or any other element of the Segment's level), and the reader is
// left standing there.
//
// A read failure of the operating system is an error. Otherwise an
// unreadable child header ends the scan quietly with what was found, and an
// unreadable Timestamp, block header or block data, or a failed pass-over, is
// an error, except past the end of a Cluster that the file cuts short: the
// scan then ends with the blocks before the cut.
Result<ClusterScan> scan_cluster(io::SeekBufReader& reader, std::uint64_t data_start,
                                 std::uint64_t size, std::span<const std::uint64_t> track_numbers,
                                 bool sequential);

// scan_cluster's blocks alone.
Result<std::vector<PgsBlock>> scan_cluster_inner(io::SeekBufReader& reader,
                                                 std::uint64_t data_start, std::uint64_t size,
                                                 std::span<const std::uint64_t> track_numbers,
                                                 bool sequential);

// Whether an element with this ID ends a Cluster of unknown size: an element
// of the Segment's level or above can never be a child of a Cluster.
bool ends_unknown_size_cluster(std::uint64_t id);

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

// Asks the kernel to start reading, ahead of extract_blocks_for_cue_point,
// the bytes it will read for a cue point with a relative position: the
// block's first page and, `with_cluster`, the Cluster's header. A cue point
// without one names a whole Cluster, read in order anyway, and is left
// alone.
void advise_cue_point(const ByteSource& source, const PgsCuePoint& cue_point, bool with_cluster);

// How many cue points ahead of its reads a reader asks the kernel to start
// reading: enough to keep a disk's queue busy, few enough that the pages
// are still cached when the reader gets there.
inline constexpr std::size_t kAdviseAhead = 16;

// Keeps the kernel reading kAdviseAhead cue points ahead of a reader that
// reads `points` in order, once the reader has had to wait for the storage:
// on a file the page cache holds, the advice would find every page there
// and cost a system call per cue point for nothing. The reader must note
// its waits (io::SeekBufReader::note_waits).
class CueReadAhead {
 public:
  // Called before reading `points[next]`, which is read at once: the
  // advice covers the points after it.
  void before(const io::SeekBufReader& reader, std::span<const PgsCuePoint> points,
              std::size_t next);

 private:
  std::size_t advised_ = 0;  // the points before this one have been advised
  bool cold_ = false;        // a read has waited: advise from now on
};

// The blocks one cue point designates: with a relative position, the one
// block there (taking the cue's time); without, every wanted block of the
// Cluster, which is scanned in full at most once per memo (a Cluster of
// unknown size up to the element that ends it). A position that holds no
// Cluster gives no blocks; errors reading the Cluster's ID or size, or
// inside the blocks, are returned.
Result<std::vector<PgsBlock>> extract_blocks_for_cue_point(
    io::SeekBufReader& reader, const PgsCuePoint& cue_point,
    std::span<const std::uint64_t> track_numbers, ClusterMemo& memo);

}  // namespace capsift::mkv
