// Through the umbrella header, as a library user builds display sets.
#include "capsift/capsift.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace capsift {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Composition number 1 at 1920x1080 that starts an epoch, not palette-only, with one object, id 0,
// placed at x 100, y 900; later tests compare parsed segments against it.
PcsData composition() {
  return PcsData{1920, 1080, 1, CompositionState::EpochStart, false, 0, {{0, 0, 100, 900, {}}}};
}

// Keeps the segment types in order, so a test can check the whole layout of a set with one
// comparison.
std::vector<SegmentType> types(const DisplaySet& set) {
  std::vector<SegmentType> out;
  for (const auto& s : set.segments) out.push_back(s.segment_type);
  return out;
}

TEST(DisplaySetBuilder, RequiresAComposition) {
  auto set = DisplaySetBuilder(0, 0).palette(PdsData{}).build();
  ASSERT_FALSE(set);
  // Without a PCS, build() returns an error rather than a set, even when other segments were
  // given.
  EXPECT_EQ(set.error().to_string(), "encoding error: DisplaySet requires a PCS");

  // 19 pixels for a 10x2 object is one short of the 20 it needs, so run-length coding fails, and
  // the error names the object id, its size and the pixel count.
  set = DisplaySetBuilder(0, 0)
            .pcs(composition())
            .object(ObjectBitmap{3, 0, 10, 2, Bytes(19, 1)})
            .build();
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().to_string(),
            "encoding error: RLE encoding failed for object 3 (10x2, 19 pixels)");
}

TEST(DisplaySetBuilder, LaysOutSegmentsInOrderAndReassembles) {
  // The smallest set the builder makes is its PCS followed by the END it adds.
  auto set = DisplaySetBuilder(90000, 7).pcs(composition()).build();
  ASSERT_TRUE(set);
  EXPECT_EQ(types(*set), (std::vector{SegmentType::Pcs, SegmentType::End}));

  // The calls come in a different order from the segments they produce: the second pcs() call
  // replaces this empty one, and the output is laid out PCS, WDS, palettes, objects, END. Both
  // palettes are kept, in call order.
  auto builder = DisplaySetBuilder(90000, 7)
                     .pcs(PcsData{})  // replaced below
                     .wds(WdsData{{{0, 100, 900, 2, 1}}})
                     .palette(PdsData{0, 0, {{1, 235, 128, 128, 255}}})
                     .palette(PdsData{1, 0, {}});
  builder = std::move(builder).object(ObjectBitmap{0, 0, 2, 1, {1, 1}}).pcs(composition());
  set = std::move(builder).build();
  ASSERT_TRUE(set);
  EXPECT_EQ(types(*set), (std::vector{SegmentType::Pcs, SegmentType::Wds, SegmentType::Pds,
                                      SegmentType::Pds, SegmentType::Ods, SegmentType::End}));
  EXPECT_EQ(set->pts, 90000u);
  // 90000 ticks at 90 ticks per millisecond is 1000 ms.
  EXPECT_DOUBLE_EQ(set->pts_ms, 1000.0);
  EXPECT_EQ(set->composition_state, CompositionState::EpochStart);
  EXPECT_EQ(set->segments.front().parse_pcs(), composition());
  for (const auto& s : set->segments) {
    EXPECT_EQ(s.pts, 90000u);
    EXPECT_EQ(s.dts, 7u);
  }
  EXPECT_EQ(set->segments[4].parse_ods(),
            (OdsData{0, 0, ObjectSequence::Complete, 8, 2, 1, {0x01, 0x01, 0x00, 0x00}}));

  // Written out, read back and grouped again, it is the same display set.
  DisplaySetAssembler assembler;
  std::optional<DisplaySet> again;
  for (const auto& s : set->segments) {
    const Bytes wire = s.to_bytes();
    auto parsed = PgsSegment::parse(wire);
    ASSERT_TRUE(parsed);
    again = assembler.push(std::move(parsed->first));
  }
  // Only the END segment completes the set, so `again` holds the last push's result, which must
  // equal the set that was built.
  EXPECT_EQ(again, set);
}

TEST(DisplaySetBuilder, EmptyObjectIsOneCompleteFragment) {
  auto set =
      DisplaySetBuilder(0, 0).pcs(composition()).object(ObjectBitmap{9, 2, 0, 0, {}}).build();
  ASSERT_TRUE(set);
  EXPECT_EQ(set->segments[1].parse_ods(), (OdsData{9, 2, ObjectSequence::Complete, 4, 0, 0, {}}));
}

// A bitmap whose coded form is exactly `coded` bytes long: rows of two
// alternating colours code one byte per pixel plus the end of line, and a
// lone colour-0 pixel between them adds one byte.
ObjectBitmap bitmap_coding_to(std::size_t coded) {
  // One row of 16-bit width codes to at most 65537 bytes: 65535 pixels plus the 2-byte end of
  // line. Larger sizes take two rows; for 131055, width is (131055 - 4) / 2 = 65525 with 1 left
  // over, and that extra byte comes from the colour-0 pixel.
  const std::uint16_t height = coded > 65537 ? 2 : 1;
  const auto width = static_cast<std::uint16_t>((coded - 2 * height) / height);
  const std::size_t extra = (coded - 2 * height) % height;
  ObjectBitmap object{4, 1, width, height, Bytes(std::size_t{width} * height)};
  // Columns alternate between colours 1 and 2 and restart at each row, so no run is longer than
  // one pixel.
  for (std::size_t i = 0; i < object.pixels.size(); ++i) object.pixels[i] = 1 + (i % width) % 2;
  if (extra) object.pixels[0] = 0;
  return object;
}

TEST(DisplaySetBuilder, SplitsLargeObjectsIntoFragments) {
  struct Fragment {
    ObjectSequence sequence;
    std::size_t data;
  };
  struct Case {
    std::size_t coded;
    std::vector<Fragment> fragments;
  };
  using enum ObjectSequence;
  // A first fragment carries at most 65524 coded bytes and each later one at most 65531, so 131056
  // splits as 65524, 65531 and 1.
  const Case cases[] = {
      {65524, {{Complete, 65524}}},
      {65525, {{First, 65524}, {Last, 1}}},
      {131055, {{First, 65524}, {Last, 65531}}},
      {131056, {{First, 65524}, {Continuation, 65531}, {Last, 1}}},
  };
  for (const auto& c : cases) {
    const ObjectBitmap object = bitmap_coding_to(c.coded);
    ASSERT_EQ(encode_rle(object.pixels, object.width, object.height)->size(), c.coded);
    auto set = DisplaySetBuilder(0, 0).pcs(composition()).object(object).build();
    ASSERT_TRUE(set);
    // The fragments sit between the PCS and the END.
    ASSERT_EQ(set->segments.size(), c.fragments.size() + 2) << c.coded;

    Bytes joined;
    for (std::size_t i = 0; i < c.fragments.size(); ++i) {
      const PgsSegment& segment = set->segments[i + 1];
      EXPECT_LE(segment.payload.size(), 65535u);
      const auto ods = segment.parse_ods();
      ASSERT_TRUE(ods);
      EXPECT_EQ(ods->sequence, c.fragments[i].sequence) << c.coded << " #" << i;
      EXPECT_EQ(ods->data.size(), c.fragments[i].data) << c.coded << " #" << i;
      EXPECT_EQ(ods->id, 4);
      EXPECT_EQ(ods->version, 1);
      const bool head = i == 0;
      // Only the first fragment carries the data length and the dimensions; later fragments carry
      // 0 and no width or height.
      EXPECT_EQ(ods->data_length, head ? c.coded + 4 : 0);
      EXPECT_EQ(ods->width, head ? std::optional(object.width) : std::nullopt);
      EXPECT_EQ(ods->height, head ? std::optional(object.height) : std::nullopt);
      joined.insert(joined.end(), ods->data.begin(), ods->data.end());
    }
    // Joined in order, the fragments' data decodes back to the original pixels.
    EXPECT_EQ(decode_rle(joined, object.width, object.height), object.pixels) << c.coded;
  }
}

}  // namespace
}  // namespace capsift
