/*
 * Encodes and decodes the 13-byte headed framing: magic, PTS, DTS, type code and payload size at
 * big-endian offsets 0, 2, 6, 10 and 11. decode_header checks only the magic; parse_headed also
 * checks the type code and that the whole payload is present; read_header_fields checks nothing.
 * Error texts are formatted into fixed stack buffers.
 */
#include "pgs/segment_header.hpp"

#include <cstdio>

namespace capsift::pgs {

SegmentHeader SegmentHeader::of(const PgsSegmentView& segment) {
  return {static_cast<std::uint8_t>(segment.segment_type), static_cast<std::uint32_t>(segment.pts),
          static_cast<std::uint32_t>(segment.dts),
          static_cast<std::uint16_t>(segment.payload.size())};
}

void SegmentHeader::encode(std::span<std::uint8_t, kPgsHeaderSize> out) const {
  bytes::store_be16(out, 0, kPgMagic);
  bytes::store_be32(out, 2, pts);
  bytes::store_be32(out, 6, dts);
  out[10] = type_code;
  bytes::store_be16(out, 11, size);
}

void SegmentHeader::append_to(std::vector<std::uint8_t>& out) const {
  std::uint8_t header[kPgsHeaderSize];
  // The fixed-size array converts to the fixed-extent span encode() takes, so no offset can fall
  // outside it.
  encode(header);
  out.insert(out.end(), std::begin(header), std::end(header));
}

SegmentHeader read_header_fields(HeaderBytes bytes) {
  return {bytes[10], bytes::load_be32(bytes, 2), bytes::load_be32(bytes, 6),
          bytes::load_be16(bytes, 11)};
}

Result<SegmentHeader> decode_header(HeaderBytes bytes) {
  if (!starts_with_magic(bytes)) {
    char text[48];
    // snprintf cuts the text at the buffer's end rather than writing past it.
    std::snprintf(text, sizeof text, "expected PG magic (0x%04X), got 0x%02X%02X", kPgMagic,
                  bytes[0], bytes[1]);
    return fail(PgsError::invalid_pgs(text));
  }
  return read_header_fields(bytes);
}

Result<std::pair<PgsSegmentView, std::size_t>> parse_headed(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPgsHeaderSize)
    return fail(PgsError::invalid_pgs("insufficient data for PGS header"));
  if (!starts_with_magic(bytes)) return fail(PgsError::invalid_pgs("invalid PGS magic bytes"));
  const auto header = read_header_fields(bytes.first<kPgsHeaderSize>());
  const auto type = header.type();
  if (!type) return fail(PgsError::invalid_pgs("unknown PGS segment type"));
  // The subtraction comes first so the comparison cannot overflow; 13 bytes are already known
  // present. A 20-byte input declaring size 10 leaves 7 < 10 and fails.
  if (bytes.size() - kPgsHeaderSize < header.size) {
    return fail(PgsError::invalid_pgs("insufficient data for PGS payload"));
  }
  return std::pair{
      PgsSegmentView(bytes.subspan(kPgsHeaderSize, header.size), header.pts, header.dts, *type),
      kPgsHeaderSize + header.size};
}

PgsError unknown_segment_type(std::uint8_t code) {
  char text[32];
  std::snprintf(text, sizeof text, "unknown segment type 0x%02X", code);
  return PgsError::invalid_pgs(text);
}

}  // namespace capsift::pgs
