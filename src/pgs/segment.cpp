#include "capsift/segment.hpp"

#include "capsift/payload.hpp"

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
      return std::nullopt;
  }
}

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::size_t be16(const std::uint8_t* p) {
  return (std::size_t{p[0]} << 8) | p[1];
}

}  // namespace

Result<std::pair<PgsSegment, std::size_t>> PgsSegment::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPgsHeaderSize)
    return fail(PgsError::invalid_pgs("insufficient data for PGS header"));
  if (bytes[0] != 0x50 || bytes[1] != 0x47)
    return fail(PgsError::invalid_pgs("invalid PGS magic bytes"));
  const auto type = segment_type_from_code(bytes[10]);
  if (!type) return fail(PgsError::invalid_pgs("unknown PGS segment type"));
  const std::size_t size = be16(&bytes[11]);
  if (bytes.size() - kPgsHeaderSize < size) {
    return fail(PgsError::invalid_pgs("insufficient data for PGS payload"));
  }
  PgsSegment segment;
  segment.payload.assign(bytes.begin() + kPgsHeaderSize, bytes.begin() + kPgsHeaderSize + size);
  segment.pts = be32(&bytes[2]);
  segment.dts = be32(&bytes[6]);
  segment.segment_type = *type;
  return std::pair{std::move(segment), kPgsHeaderSize + size};
}

std::vector<PgsSegment> PgsSegment::parse_raw_segments(std::span<const std::uint8_t> bytes,
                                                       std::uint64_t pts, std::uint64_t dts) {
  std::vector<PgsSegment> out;
  std::size_t pos = 0;
  while (bytes.size() - pos >= kRawSegmentHeaderSize) {
    const std::size_t size = be16(&bytes[pos + 1]);
    const std::size_t begin = pos + kRawSegmentHeaderSize;
    if (bytes.size() - begin < size) break;
    if (const auto type = segment_type_from_code(bytes[pos])) {
      out.push_back(
          PgsSegment{{bytes.begin() + begin, bytes.begin() + begin + size}, pts, dts, *type});
    }
    pos = begin + size;
  }
  return out;
}

void PgsSegment::append_to(std::vector<std::uint8_t>& out) const {
  const auto put32 = [&out](std::uint64_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  out.push_back(0x50);
  out.push_back(0x47);
  put32(pts);
  put32(dts);
  out.push_back(static_cast<std::uint8_t>(segment_type));
  out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<std::uint8_t> PgsSegment::to_bytes() const {
  std::vector<std::uint8_t> out;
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
