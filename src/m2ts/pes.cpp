/*
 * Rebuilds the PES packets of one PID from TS payloads and parses each finished one into PGS
 * segments. push appends payload bytes to one reused buffer. On a payload unit start it first
 * hands the buffer to emit, which reads the optional PTS and DTS and passes the bytes after the
 * header to PgsSegment::parse_raw_segments. emit clears the buffer and the started flag whether or
 * not the packet parsed.
 */
#include "m2ts/pes.hpp"

#include <algorithm>

#include "bytes/endian.hpp"

namespace capsift::m2ts {

namespace {

constexpr std::size_t kPesFixedHeaderSize = 9;
constexpr std::uint8_t kPtsFlag = 0x80;
constexpr std::uint8_t kPtsDtsFlags = 0xC0;

}  // namespace

PesReassembler::PesReassembler() {
  buffer_.reserve(kPesInitialCapacity);
}

std::vector<PgsSegment> PesReassembler::push(bool payload_unit_start,
                                             std::span<const std::uint8_t> payload) {
  std::vector<PgsSegment> segments;
  if (payload_unit_start) {
    // A PES packet is known to be complete only when the next one starts, so its segments come out
    // of the push that begins its successor.
    if (started_) segments = emit();
    buffer_.clear();
    started_ = true;
  } else if (!started_) {
    return segments;
  }
  // Bytes past kMaxPesSize are dropped, so the buffer never grows beyond the limit; the truncated
  // packet is still emitted later.
  const std::size_t take = std::min(kMaxPesSize - buffer_.size(), payload.size());
  if (buffer_.size() + take > buffer_.capacity()) {
    // Grow geometrically, but never past the limit itself.
    buffer_.reserve(std::min(kMaxPesSize, std::max(2 * buffer_.capacity(), buffer_.size() + take)));
  }
  buffer_.insert(buffer_.end(), payload.begin(),
                 payload.begin() + static_cast<std::ptrdiff_t>(take));
  return segments;
}

bool PesReassembler::whole() const {
  if (buffer_.size() < 6) return false;
  const std::size_t length = bytes::load_be16(buffer_, 4);
  // Example: a length field of 100 needs 106 buffered bytes, since it counts only what follows
  // byte 5.
  return length == 0 || buffer_.size() >= 6 + length;
}

std::vector<PgsSegment> PesReassembler::emit() {
  const std::span<const std::uint8_t> pes(buffer_);
  std::vector<PgsSegment> segments;
  if (pes.size() >= kPesFixedHeaderSize && pes[0] == 0x00 && pes[1] == 0x00 && pes[2] == 0x01 &&
      pes.size() >= kPesFixedHeaderSize + pes[8]) {
    const std::size_t header_length = pes[8];
    const std::uint8_t flags = pes[7];
    const std::uint64_t pts =
        (flags & kPtsFlag) != 0 && header_length >= 5 ? parse_timestamp(pes.subspan<9, 5>()) : 0;
    const std::uint64_t dts =
        flags >= kPtsDtsFlags && header_length >= 10 ? parse_timestamp(pes.subspan<14, 5>()) : 0;
    segments =
        PgsSegment::parse_raw_segments(pes.subspan(kPesFixedHeaderSize + header_length), pts, dts);
  }
  buffer_.clear();
  started_ = false;
  return segments;
}

}  // namespace capsift::m2ts
