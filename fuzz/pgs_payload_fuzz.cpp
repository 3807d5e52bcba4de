// PGS segments and their payloads on any bytes, read in both framings.
//
// Headed: the bytes are walked as a .sup file would be, segment after
// segment, until parse fails (which must say why); every segment must write
// back to exactly the bytes it was read from. Bare: parse_raw_segments over
// the same bytes, written back in the bare framing and read again, must give
// the same segments. Every segment's typed payload that reads must write back
// to a payload that reads as the same record, and the display sets the
// assembler makes must be framed by a PCS and an END.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/payload.hpp"
#include "capsift/segment.hpp"
#include "fuzz_support.hpp"

namespace capsift::fuzz {
namespace {

// parse(to_bytes(record)) must give the record back, and for the layouts
// that keep every byte, to_bytes must give the payload back as well.
template <class Record>
void check_round_trip(const Record& record) {
  const std::vector<std::uint8_t> bytes = record.to_bytes();
  const auto again = Record::parse(bytes);
  require(again.has_value() && *again == record, "payload record does not survive a round trip");
}

void check_payloads(const PgsSegment& segment) {
  const std::span<const std::uint8_t> payload(segment.payload);
  const auto pcs = segment.parse_pcs();
  const auto wds = segment.parse_wds();
  const auto pds = segment.parse_pds();
  const auto ods = segment.parse_ods();
  require(!pcs || segment.segment_type == SegmentType::Pcs, "PCS read from another type");
  require(!wds || segment.segment_type == SegmentType::Wds, "WDS read from another type");
  require(!pds || segment.segment_type == SegmentType::Pds, "PDS read from another type");
  require(!ods || segment.segment_type == SegmentType::Ods, "ODS read from another type");
  if (pcs) {
    require(pcs->objects.size() <= 255, "PCS with more objects than its count byte holds");
    check_round_trip(*pcs);
  }
  if (wds) {
    require(wds->windows.size() <= 255, "WDS with more windows than its count byte holds");
    const auto bytes = wds->to_bytes();
    require(
        bytes.size() <= payload.size() && std::equal(bytes.begin(), bytes.end(), payload.begin()),
        "WDS does not write back to its payload");
    check_round_trip(*wds);
  }
  if (pds) {
    require(pds->to_bytes() == segment.payload, "PDS does not write back to its payload");
    check_round_trip(*pds);
  }
  if (ods) {
    require(ods->to_bytes() == segment.payload, "ODS does not write back to its payload");
    require(ods->width.has_value() == ods->height.has_value(), "ODS with half a size");
    const auto rle = ods_rle_data(payload, ods->sequence);
    require(
        rle.has_value() && std::equal(rle->begin(), rle->end(), ods->data.begin(), ods->data.end()),
        "ods_rle_data disagrees with the parsed ODS");
    check_round_trip(*ods);
  }
}

void check_display_set(const DisplaySet& set) {
  require(set.segments.size() >= 2, "display set of fewer than two segments");
  require(set.segments.front().segment_type == SegmentType::Pcs, "display set not opened by a PCS");
  require(set.segments.back().segment_type == SegmentType::End, "display set not closed by an END");
  require(set.pts == set.segments.front().pts, "display set time is not its PCS's");
  require(set.pts_ms == static_cast<double>(set.pts) / 90.0, "pts_ms is not pts / 90");
}

void walk_headed(std::span<const std::uint8_t> bytes) {
  DisplaySetAssembler assembler;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto rest = bytes.subspan(pos);
    auto parsed = PgsSegment::parse(rest);
    if (!parsed) {
      require_error_text(parsed.error());
      require(parsed.error().kind() == PgsError::Kind::InvalidPgs, "segment error of a wrong kind");
      return;
    }
    auto& [segment, consumed] = *parsed;
    require(consumed == kPgsHeaderSize + segment.payload.size() && consumed <= rest.size(),
            "segment consumed a wrong byte count");
    require(segment.pts <= 0xFFFFFFFF && segment.dts <= 0xFFFFFFFF, "headed time beyond 32 bits");
    const auto written = segment.to_bytes();
    require(written.size() == consumed && std::equal(written.begin(), written.end(), rest.begin()),
            "segment does not write back to its bytes");
    check_payloads(segment);
    if (auto set = assembler.push(std::move(segment))) check_display_set(*set);
    pos += consumed;
  }
}

void walk_bare(std::span<const std::uint8_t> bytes) {
  const std::uint64_t pts = 0x1FFFFFFFFull;  // a 33-bit PES time
  const std::uint64_t dts = 12345;
  const auto segments = PgsSegment::parse_raw_segments(bytes, pts, dts);
  std::vector<std::uint8_t> bare;
  DisplaySetAssembler assembler;
  for (const PgsSegment& segment : segments) {
    require(segment.pts == pts && segment.dts == dts, "bare segment lost its time stamps");
    require(segment.payload.size() <= 0xFFFF, "bare segment payload beyond 65 535 bytes");
    require(segment_type_from_code(static_cast<std::uint8_t>(segment.segment_type)).has_value(),
            "segment of an unknown type");
    bare.push_back(static_cast<std::uint8_t>(segment.segment_type));
    bare.push_back(static_cast<std::uint8_t>(segment.payload.size() >> 8));
    bare.push_back(static_cast<std::uint8_t>(segment.payload.size()));
    bare.insert(bare.end(), segment.payload.begin(), segment.payload.end());
    check_payloads(segment);
    if (auto set = assembler.push(segment)) check_display_set(*set);
  }
  require(bare.size() <= bytes.size(), "bare segments larger than their buffer");
  require(PgsSegment::parse_raw_segments(bare, pts, dts) == segments,
          "bare segments do not survive a round trip");
}

}  // namespace
}  // namespace capsift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  capsift::fuzz::walk_headed(bytes);
  capsift::fuzz::walk_bare(bytes);
  return 0;
}
