// The 13-byte header of the headed segment framing, and the split of a
// container frame into segments.
//
//   "PG" | PTS u32 | DTS u32 | type u8 | size u16      (all big-endian)
//
// Every reader and writer of .sup data decodes and encodes headers here, so
// the magic, the field offsets and the message for a bad magic live in one
// place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bytes/endian.hpp"
#include "capsift/error.hpp"
#include "capsift/segment.hpp"

namespace capsift::pgs {

using HeaderBytes = std::span<const std::uint8_t, kPgsHeaderSize>;

struct SegmentHeader {
  std::uint8_t type_code = 0;  // not yet checked against the known types
  std::uint32_t pts = 0;       // 90 kHz ticks
  std::uint32_t dts = 0;       // 90 kHz ticks
  std::uint16_t size = 0;      // payload bytes after the header

  // The header of `segment`; time stamps keep their low 32 bits and the
  // size its low 16, as the framing holds no more.
  static SegmentHeader of(const PgsSegmentView& segment);

  std::optional<SegmentType> type() const { return segment_type_from_code(type_code); }

  void encode(std::span<std::uint8_t, kPgsHeaderSize> out) const;
  void append_to(std::vector<std::uint8_t>& out) const;

  friend bool operator==(const SegmentHeader&, const SegmentHeader&) = default;
};

// Whether `bytes` starts with the "PG" magic (false when shorter than 2).
inline bool starts_with_magic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes::load_be16(bytes) == kPgMagic;
}

// The header's fields, without looking at the magic or the type code: for
// scans that have checked both already.
SegmentHeader read_header_fields(HeaderBytes bytes);

// The header, or InvalidPgs "expected PG magic (0x5047), got 0xNNNN" (the two
// bytes found in upper-case hex) when it does not start with "PG". The type
// code is handed on unchecked: readers differ in when an unknown one fails.
Result<SegmentHeader> decode_header(HeaderBytes bytes);

// InvalidPgs "unknown segment type 0xNN" for a type code no segment has.
PgsError unknown_segment_type(std::uint8_t code);

// One headed segment at the start of `bytes`, its payload viewed in place,
// with the number of bytes it took (13 + payload size).
Result<std::pair<PgsSegmentView, std::size_t>> parse_headed(std::span<const std::uint8_t> bytes);

// Every bare-framed segment of `frame` (type u8 | size u16 | payload), each
// given `pts` and `dts`, passed to `sink` in order as a view into `frame`.
// A truncated last segment and segments of unknown type are left out.
template <class Sink>
void for_each_bare_segment(std::span<const std::uint8_t> frame, std::uint64_t pts,
                           std::uint64_t dts, Sink&& sink) {
  std::size_t pos = 0;
  while (frame.size() - pos >= kRawSegmentHeaderSize) {
    const std::size_t size = bytes::load_be16(frame, pos + 1);
    const std::size_t begin = pos + kRawSegmentHeaderSize;
    if (frame.size() - begin < size) break;
    if (const auto type = segment_type_from_code(frame[pos])) {
      sink(PgsSegmentView(frame.subspan(begin, size), pts, dts, *type));
    }
    pos = begin + size;
  }
}

// The segments of a Matroska block: headed segments (with their own time
// stamps) when the block starts with "PG", up to the first one that does not
// parse; otherwise bare segments stamped with the block's `pts` and a DTS
// of 0. Each goes to `sink` as a view into `block`.
template <class Sink>
void for_each_block_segment(std::span<const std::uint8_t> block, std::uint64_t pts, Sink&& sink) {
  if (!starts_with_magic(block)) {
    for_each_bare_segment(block, pts, 0, sink);
    return;
  }
  std::size_t offset = 0;
  while (offset < block.size()) {
    auto parsed = parse_headed(block.subspan(offset));
    if (!parsed) return;
    offset += parsed->second;
    sink(parsed->first);
  }
}

}  // namespace capsift::pgs
