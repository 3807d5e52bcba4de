/*
 * Checks the fixed-size PGS segment header and the walk over the segments of one block. A
 * SegmentHeader is encoded into an array or appended to a vector, decoded back, and built from an
 * owned PgsSegment. Decoding refuses a wrong magic with a message but lets an unknown type
 * through. for_each_block_segment reads both bare and headed blocks, and block_segments collects
 * its views as owned segments.
 */
#include "pgs/segment_header.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace capsift::pgs {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes header(std::uint8_t m0, std::uint8_t m1, std::uint8_t type) {
  // Two magic bytes, a four-byte PTS, a four-byte DTS, a type byte and a two-byte size, each
  // big-endian, in the field order of SegmentHeader{type, pts, dts, size}.
  return {m0, m1, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, type, 0xAB, 0xCD};
}

TEST(SegmentHeader, EncodeAndDecodeAreInverse) {
  const SegmentHeader h{0x15, 0x01020304, 0x05060708, 0xABCD};
  std::array<std::uint8_t, kPgsHeaderSize> out{};
  h.encode(out);
  EXPECT_EQ(Bytes(out.begin(), out.end()), header('P', 'G', 0x15));
  Bytes appended = {0xEE};
  // append_to writes after what the vector already holds, so the leading 0xEE stays in place.
  h.append_to(appended);
  EXPECT_EQ(Bytes(appended.begin() + 1, appended.end()), header('P', 'G', 0x15));
  const auto back = decode_header(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, h);
  EXPECT_EQ(back->type(), SegmentType::Ods);
}

TEST(SegmentHeader, OfASegmentKeepsTheLowBitsTheFramingHolds) {
  const PgsSegment segment{Bytes(70'000 & 0xFFFF, 1), 0x1'2345'6789, 0x2'0000'0001,
                           SegmentType::End};
  // PTS and DTS keep only their low 32 bits: 0x1'2345'6789 becomes 0x23456789, and 0x2'0000'0001
  // becomes 1. The size is the payload length, 70000 & 0xFFFF = 4464, and End becomes type code
  // 0x80.
  EXPECT_EQ(SegmentHeader::of(segment),
            (SegmentHeader{0x80, 0x23456789, 0x00000001, 70'000 & 0xFFFF}));
}

TEST(SegmentHeader, DecodeRefusesABadMagicAndPassesAnUnknownTypeOn) {
  const struct {
    Bytes bytes;
    const char* error;  // nullptr: decodes
  } cases[] = {
      {header('P', 'G', 0x81), nullptr},
      {header('A', 'B', 0x16), "invalid PGS: expected PG magic (0x5047), got 0x4142"},
      {header('G', 'P', 0x16), "invalid PGS: expected PG magic (0x5047), got 0x4750"},
      {header(0x00, 0xFF, 0x16), "invalid PGS: expected PG magic (0x5047), got 0x00FF"},
  };
  for (const auto& c : cases) {
    // The error shows the first two bytes as one big-endian number, so 'A' 'B' gives 0x4142.
    const auto got = decode_header(HeaderBytes(c.bytes.data(), kPgsHeaderSize));
    if (!c.error) {
      ASSERT_TRUE(got);
      // An unknown type still decodes: type_code keeps 0x81, and only type() finds no known type.
      EXPECT_EQ(got->type_code, 0x81);
      EXPECT_FALSE(got->type());
      continue;
    }
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().to_string(), c.error);
  }
  EXPECT_EQ(unknown_segment_type(0x81).to_string(), "invalid PGS: unknown segment type 0x81");
}

std::vector<PgsSegment> block_segments(const Bytes& block, std::uint64_t pts) {
  std::vector<PgsSegment> out;
  // Each view becomes an owned PgsSegment, so the results can be compared after the walk.
  for_each_block_segment(block, pts, [&](const PgsSegmentView& s) { out.push_back(s.to_owned()); });
  return out;
}

TEST(FrameSplit, BareAndHeadedBlocks) {
  using T = SegmentType;
  // Bare: the block's time, DTS 0; an unknown type is passed over, a cut
  // last segment dropped.
  const Bytes bare = {0x16, 0, 2, 0xA, 0xB, 0x99, 0, 1, 0xC, 0x80, 0, 0, 0x15, 0, 9, 1};
  EXPECT_EQ(block_segments(bare, 77),
            (std::vector<PgsSegment>{{{0xA, 0xB}, 77, 0, T::Pcs}, {{}, 77, 0, T::End}}));
  // Headed: each segment's own times; the walk ends at the first header
  // that does not parse.
  Bytes headed;
  SegmentHeader{0x14, 5, 4, 1}.append_to(headed);
  headed.push_back(0xD);
  SegmentHeader{0x80, 6, 0, 0}.append_to(headed);
  SegmentHeader{0x15, 7, 0, 200}.append_to(headed);  // payload missing
  EXPECT_EQ(block_segments(headed, 77),
            (std::vector<PgsSegment>{{{0xD}, 5, 4, T::Pds}, {{}, 6, 0, T::End}}));
  // The same bytes as PES payload are bare segments only: "PG" is no type.
  EXPECT_TRUE(PgsSegment::parse_raw_segments(Bytes{'P', 'G', 0}, 1, 2).empty());
  EXPECT_TRUE(block_segments({}, 1).empty());
  // A single byte is too short to hold any segment.
  EXPECT_TRUE(block_segments({'P'}, 1).empty());
}

}  // namespace
}  // namespace capsift::pgs
