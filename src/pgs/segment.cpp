/*
 * Maps PGS type codes to segment types and converts owned segments to and from bytes. parse() runs
 * the headed parser and copies the viewed payload into an owned segment; parse_raw_segments() does
 * the same for each bare-framed segment of a frame. Serialising writes the 13-byte header, then
 * the payload. Each typed payload parser returns nothing unless the segment has that type.
 */
#include "capsift/segment.hpp"

#include "capsift/payload.hpp"
#include "pgs/segment_header.hpp"

namespace capsift {

std::optional<SegmentType> segment_type_from_code(std::uint8_t code) {
  switch (code) {
    case 0x16:
      return SegmentType::Pcs;
    case 0x17:
      return SegmentType::Wds;
    case 0x14:
      return SegmentType::Pds;
    case 0x15:
      return SegmentType::Ods;
    case 0x80:
      return SegmentType::End;
    default:
      // Any other code has no segment type; callers decide whether that fails.
      return std::nullopt;
  }
}

Result<std::pair<PgsSegment, std::size_t>> PgsSegment::parse(std::span<const std::uint8_t> bytes) {
  auto parsed = pgs::parse_headed(bytes);
  if (!parsed) return fail(std::move(parsed.error()));
  // The second member is the bytes consumed, header plus payload.
  return std::pair{parsed->first.to_owned(), parsed->second};
}

std::vector<PgsSegment> PgsSegment::parse_raw_segments(std::span<const std::uint8_t> bytes,
                                                       std::uint64_t pts, std::uint64_t dts) {
  std::vector<PgsSegment> out;
  pgs::for_each_bare_segment(bytes, pts, dts, [&out](const PgsSegmentView& segment) {
    out.push_back(segment.to_owned());
  });
  return out;
}

void PgsSegment::append_to(std::vector<std::uint8_t>& out) const {
  pgs::SegmentHeader::of(*this).append_to(out);
  out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<std::uint8_t> PgsSegment::to_bytes() const {
  std::vector<std::uint8_t> out;
  // Reserving the header and payload size lets both inserts in append_to run without regrowth.
  out.reserve(kPgsHeaderSize + payload.size());
  append_to(out);
  return out;
}

std::optional<PcsData> PgsSegment::parse_pcs() const {
  return segment_type == SegmentType::Pcs ? PcsData::parse(payload) : std::nullopt;
}

std::optional<WdsData> PgsSegment::parse_wds() const {
  return segment_type == SegmentType::Wds ? WdsData::parse(payload) : std::nullopt;
}

std::optional<PdsData> PgsSegment::parse_pds() const {
  return segment_type == SegmentType::Pds ? PdsData::parse(payload) : std::nullopt;
}

std::optional<OdsData> PgsSegment::parse_ods() const {
  return segment_type == SegmentType::Ods ? OdsData::parse(payload) : std::nullopt;
}

}  // namespace capsift
