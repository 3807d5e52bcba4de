// The scan of one byte range of a transport stream, for scans that run on
// several threads at once.
//
// The body of the stream is cut into consecutive ranges at packet
// boundaries. A range's scan walks the packets that start inside it (the
// last one may end past its end) and hands back, per selected track:
//
//   - the payloads before the track's first payload unit start in the
//     range (the lead): the tail of a PES packet that began in an earlier
//     range, kept up to kMaxPesSize bytes, as reassembly would keep it;
//   - where that first start is, and the PES packets started from there on
//     that the range completed, as segments, at the offset of the packet
//     that completed each;
//   - the PES packet still open at the range's end.
//
// The caller stitches the ranges in file order: an earlier range's open PES
// packet takes the next range's lead and is completed at that range's first
// start (or stays open through a range without one), which gives exactly
// the PES packets, in exactly the order, that one walk over the whole body
// gives.
//
// A range's walk begins at its first byte as though the walk of the whole
// body stood there. Where the stream is damaged, or the grid has moved, the
// true walk may not pass there: the scan then reports where it first found
// the grid, and the caller checks the range against where the previous
// range's walk came out (see RangeScan::joins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/segment.hpp"
#include "io/reader.hpp"
#include "m2ts/pes.hpp"
#include "m2ts/walk.hpp"

namespace capsift::m2ts {

// At most this many ranges are scanned at once: one per core, up to a
// machine where the storage, not the cores, sets the pace.
inline constexpr std::size_t kMaxScanRanges = 8;
// Each range of a round covers at most this much of the file: large enough
// that starting the threads and waiting for the slower range cost little,
// small enough that a round's display sets (the ranges' share of subtitle
// data) stay well within memory while the next round is read.
inline constexpr std::uint64_t kScanRangeSize = 64 * 1024 * 1024;
// A body shorter than two ranges of this size is scanned on one thread:
// below it the threads cost more than they save.
inline constexpr std::uint64_t kMinScanRangeSize = 16 * 1024 * 1024;

// A range scanner reads blocks of this size: small enough that what the
// kernel copied is still in the core's cache when the packet loop reads it,
// with several scans copying at once (2 MiB blocks cost a quarter more
// system time that way).
inline constexpr std::size_t kRangeBlockSize = 256 * 1024;
// The buffer of a range scanner's reader, which only the short last block
// of a range goes through (see RangeScanner::open).
inline constexpr std::size_t kRangeReaderBuffer = 4 * 1024;

// One PES packet that a range completed: its segments (time stamps as the
// PES header gave them) and the offset of the packet that completed it.
struct PesDone {
  std::uint64_t at = 0;
  std::uint16_t slot = 0;  // the selected track
  std::vector<PgsSegment> segments;
};

// A selected track's edges in one range.
struct TrackEdge {
  std::optional<std::uint64_t> first_start;  // the first payload unit start
  std::vector<std::uint8_t> lead;            // the payloads before it
  PesReassembler open;                       // from the last start to the range's end
};

struct RangeScan {
  std::uint64_t origin = 0;            // where the walk began
  std::optional<std::uint64_t> entry;  // where it first found the grid
  // The walk's first position at or after the range's end: where the next
  // range must take over. The file size once the walk has ended.
  std::uint64_t next = 0;
  std::optional<std::uint64_t> gave_up_at;  // see PacketWalk::gave_up_at
  std::optional<std::uint64_t> cut_at;      // see PacketWalk::cut_at
  std::vector<PesDone> done;                // in file order
  std::vector<TrackEdge> tracks;            // by slot
  std::optional<PgsError> error;            // a read or seek failed; the rest is not used

  // Whether this scan is the walk of the whole body from `position` on:
  // its walk began there, or found the grid there.
  bool joins(std::uint64_t position) const {
    return position == origin || (entry && position == *entry);
  }
};

// One thread's scanner: its own reader over the file and its own block,
// kept from range to range.
class RangeScanner {
 public:
  // `range_size` bounds the ranges it will scan: its block need not be
  // larger than one range and what a walk may read past its end.
  static Result<RangeScanner> open(const ByteSource& source, PacketFormat format,
                                   std::uint64_t file_size, const SlotTable& slots,
                                   std::size_t tracks, std::uint64_t range_size);

  // Walks the packets starting in [from, stop).
  RangeScan scan(std::uint64_t from, std::uint64_t stop);

 private:
  RangeScanner(io::SeekBufReader reader, PacketFormat format, std::uint64_t file_size,
               const SlotTable& slots, std::size_t tracks, std::size_t block_size);

  io::SeekBufReader reader_;
  PacketFormat format_;
  std::uint64_t file_size_;
  const SlotTable* slots_;
  std::size_t tracks_;
  std::size_t block_size_;
  std::unique_ptr<std::uint8_t[]> block_;
};

}  // namespace capsift::m2ts
