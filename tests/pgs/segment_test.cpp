/*
 * Tests PgsSegment's parsing of 13-byte "PG" headers, its serialising back to bytes, and
 * parse_raw_segments, which reads header-less segments. parse yields a segment plus the number of
 * bytes it consumed, or an error whose text is checked.
 */
#include "capsift/segment.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace capsift {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each case passes every check before the one it names, so the order of the checks is what is
// tested.
TEST(PgsSegmentParse, ErrorsInCheckOrder) {
  struct Case {
    Bytes bytes;
    const char* message;
  };
  // Valid magic and type 0x16, declaring 100 payload bytes (0x00 0x64) with only 50 present, so
  // only the payload length check fails.
  Bytes short_payload = {'P', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0x16, 0, 100};
  short_payload.resize(13 + 50);
  const Case cases[] = {
      {Bytes(12, 0), "insufficient data for PGS header"},
      {{'P', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0x16, 0xFF, 0xFF}, "invalid PGS magic bytes"},
      {{'P', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0x81, 0, 0}, "unknown PGS segment type"},
      {short_payload, "insufficient data for PGS payload"},
  };
  for (const auto& c : cases) {
    auto r = PgsSegment::parse(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().to_string(), std::string("invalid PGS: ") + c.message);
  }
}

TEST(PgsSegmentParse, LargestPayloadAndOneByteShortOfIt) {
  // The 16-bit size field allows kMaxSegmentPayloadSize bytes at most; a
  // segment declaring that many is read whole when they are there and is
  // refused, before anything is allocated, when one is missing.
  Bytes full = {'P', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0xFF, 0xFF};
  full.resize(13 + kMaxSegmentPayloadSize, 0x42);
  auto r = PgsSegment::parse(full);
  ASSERT_TRUE(r.has_value());
  // The consumed count is the 13-byte header plus the whole payload.
  EXPECT_EQ(r->second, full.size());
  EXPECT_EQ(r->first.payload.size(), kMaxSegmentPayloadSize);

  // Dropping one byte leaves the declared 0xFFFF payload one byte short.
  full.pop_back();
  auto short_one = PgsSegment::parse(full);
  ASSERT_FALSE(short_one.has_value());
  EXPECT_EQ(short_one.error().to_string(), "invalid PGS: insufficient data for PGS payload");
}

TEST(PgsSegmentParse, EmptyPayloadAndTimestamps) {
  // PTS bytes 0x00015F90 read big-endian give 90000; DTS is 7, type 0x80 is End, and size is 0.
  // The trailing 0xEE is not consumed, so the count is 13.
  const Bytes b = {'P', 'G', 0, 1, 0x5F, 0x90, 0, 0, 0, 7, 0x80, 0, 0, 0xEE};
  auto r = PgsSegment::parse(b);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->second, 13u);
  EXPECT_EQ(r->first.pts, 90000u);
  EXPECT_EQ(r->first.dts, 7u);
  EXPECT_EQ(r->first.segment_type, SegmentType::End);
  EXPECT_TRUE(r->first.payload.empty());
}

TEST(PgsSegment, ToBytesKeepsLow32BitsAndRoundTrips) {
  // A PTS of 2^32 + 5 is written as its low 32 bits, 5.
  const PgsSegment end{{}, (1ull << 32) + 5, 0, SegmentType::End};
  EXPECT_EQ(end.to_bytes(), (Bytes{0x50, 0x47, 0, 0, 0, 5, 0, 0, 0, 0, 0x80, 0, 0}));

  const PgsSegment ods{Bytes(300, 0xAB), 123456, 123000, SegmentType::Ods};
  const Bytes wire = ods.to_bytes();
  auto back = PgsSegment::parse(wire);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->first, ods);
  EXPECT_EQ(back->second, wire.size());
}

TEST(PgsSegmentRaw, SkipsUnknownAndDropsTruncated) {
  // Raw segments are a type byte, a 16-bit size and the payload; every segment takes PTS 9 and DTS
  // 8 from the arguments.
  const Bytes two = {0x16, 0x00, 0x02, 0xAA, 0xBB, 0x80, 0x00, 0x00};
  auto segs = PgsSegment::parse_raw_segments(two, 9, 8);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0], (PgsSegment{{0xAA, 0xBB}, 9, 8, SegmentType::Pcs}));
  EXPECT_EQ(segs[1], (PgsSegment{{}, 9, 8, SegmentType::End}));

  // The unknown type 0x42 and its one-byte payload are skipped, leaving Pcs and End.
  const Bytes unknown = {0x16, 0, 0, 0x42, 0, 1, 0xFF, 0x80, 0, 0};
  segs = PgsSegment::parse_raw_segments(unknown, 0, 0);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[1].segment_type, SegmentType::End);

  // The second segment declares 9 bytes but has 2, so it is dropped; two bytes are too few for a
  // raw header, so nothing is read.
  const Bytes truncated = {0x16, 0, 0, 0x15, 0, 9, 1, 2};
  EXPECT_EQ(PgsSegment::parse_raw_segments(truncated, 0, 0).size(), 1u);
  EXPECT_TRUE(PgsSegment::parse_raw_segments(Bytes{0x80, 0}, 0, 0).empty());
}

}  // namespace
}  // namespace capsift
