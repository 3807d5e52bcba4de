// PES reassembly: the payloads of consecutive TS packets on one PID glued
// back into whole PES packets, whose payloads are runs of bare PGS segments.
//
// PES packet, offsets from the start code:
//   0-2    start code prefix 00 00 01
//   3      stream id (not read)
//   4-5    PES packet length, the bytes after it; 0 for "unbounded" (a PES
//          packet ends where the next one on the same PID starts; the
//          length only tells whether the input ended inside one)
//   6      flags (not read)
//   7      bit 7 PTS present; bits 7 and 6 both set: PTS and DTS present
//   8      header data length H; the payload starts at 9 + H
//   9-13   PTS, when present and H >= 5
//   14-18  DTS, when present and H >= 10
// A missing time stamp reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "capsift/limits.hpp"
#include "capsift/segment.hpp"
#include "m2ts/timestamp.hpp"

namespace capsift::m2ts {

// The buffer's first allocation, enough for all but the largest segments.
inline constexpr std::size_t kPesInitialCapacity = 64 * 1024;

// Collects the PES packets of one PID. The buffer is allocated once and
// reused for every packet, so steady-state reassembly does not allocate.
class PesReassembler {
 public:
  PesReassembler();

  // Feeds one TS packet's payload. A payload unit start first emits the
  // PES packet collected so far and begins a new one; other payloads are
  // appended, or dropped while no PES packet has been started. Returns the
  // segments of the PES packet that this start completed (usually none).
  std::vector<PgsSegment> push(bool payload_unit_start, std::span<const std::uint8_t> payload);

  // Parses the collected PES packet into segments and returns to idle. A
  // buffer without a start code, or shorter than its own header, yields no
  // segments. Called by push and at the end of the input.
  std::vector<PgsSegment> emit();

  // Whether the PES packet collected so far holds all the bytes its length
  // field announces (always, for an unbounded one). At the end of the input,
  // a packet that does not was cut short.
  bool whole() const;

  bool started() const { return started_; }
  std::size_t capacity() const { return buffer_.capacity(); }

 private:
  std::vector<std::uint8_t> buffer_;
  bool started_ = false;
};

}  // namespace capsift::m2ts
