// Decoding is the mirror of building: what DisplaySetBuilder writes comes
// back part for part, and damaged payloads are left out, never an error.
#include "capsift/decode.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "capsift/builder.hpp"

namespace capsift {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The video height is a parameter because it decides the colour matrix used for palettes; the one
// object has id 7.
PcsData composition(std::uint16_t height) {
  return PcsData{1920, height, 1, CompositionState::EpochStart, false, 0, {{7, 0, 100, 900, {}}}};
}

ObjectBitmap stripes(std::uint16_t id, std::uint16_t width, std::uint16_t height) {
  Bytes pixels(std::size_t{width} * height);
  // Values cycle 0 to 6 across row ends, so no row is a single run.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 7);
  return ObjectBitmap{id, 2, width, height, std::move(pixels)};
}

TEST(Decode, GivesBackWhatTheBuilderWrote) {
  // 160 000 pixels that code into about 180 KB: three fragments.
  const ObjectBitmap big = stripes(7, 4000, 40);
  const ObjectBitmap small = stripes(9, 3, 2);
  auto set = DisplaySetBuilder(90'000, 0)
                 .pcs(composition(1080))
                 .wds(WdsData{{{0, 100, 900, 400, 40}, {1, 0, 0, 3, 2}}})
                 .palette(PdsData{0, 1, {{1, 235, 128, 128, 255}, {2, 16, 128, 128, 128}}})
                 .object(big)
                 .object(small)
                 .build();
  ASSERT_TRUE(set);
  // Decoding is checked below against every part given to the builder.
  const DecodedDisplaySet d = decode(*set);

  ASSERT_TRUE(d.composition);
  EXPECT_EQ(*d.composition, composition(1080));
  EXPECT_EQ(d.composition_segment, 0u);
  ASSERT_EQ(d.windows.size(), 2u);
  EXPECT_EQ(d.windows[1].window, (WindowDefinition{1, 0, 0, 3, 2}));
  // Both windows come from the one WDS segment, so they record the same segment index.
  EXPECT_EQ(d.windows[0].segment, d.windows[1].segment);

  ASSERT_EQ(d.palettes.size(), 1u);
  EXPECT_EQ(d.palettes[0].palette.version, 1);
  // Luminance 235 with neutral chroma converts to white and 16 to black, with alpha carried over
  // unchanged.
  EXPECT_EQ(d.palettes[0].rgba[1], (Rgba{255, 255, 255, 255}));  // white
  EXPECT_EQ(d.palettes[0].rgba[2], (Rgba{0, 0, 0, 128}));        // black, half
  // An id the palette does not define gives the all-default colour.
  EXPECT_EQ(d.palettes[0].rgba[3], (Rgba{}));                    // not defined

  ASSERT_EQ(d.objects.size(), 2u);
  EXPECT_GT(d.objects[0].segments.size(), 1u);
  // The object spans several segments and takes the sequence of its first fragment.
  EXPECT_EQ(d.objects[0].sequence, ObjectSequence::First);
  for (std::size_t i = 0; i < 2; ++i) {
    const ObjectBitmap& want = i == 0 ? big : small;
    const DecodedObject& o = d.objects[i];
    EXPECT_EQ(o.id, want.id);
    EXPECT_EQ(o.version, want.version);
    EXPECT_EQ(o.width, want.width);
    EXPECT_EQ(o.height, want.height);
    EXPECT_TRUE(o.decoded);
    EXPECT_EQ(o.pixels, want.pixels);
  }

  // Decoding into used storage gives the same.
  DecodedDisplaySet reused = decode(*set);
  auto other = DisplaySetBuilder(0, 0).pcs(composition(480)).object(stripes(1, 5, 5)).build();
  ASSERT_TRUE(other);
  // decode_into replaces what the storage held: one object now, and no windows, because the new
  // set has no WDS.
  decode_into(*other, reused);
  ASSERT_EQ(reused.objects.size(), 1u);
  EXPECT_EQ(reused.objects[0].pixels, stripes(1, 5, 5).pixels);
  EXPECT_TRUE(reused.windows.empty());
}

TEST(Decode, LeavesOutWhatCannotBeRead) {
  DisplaySet set;
  // The damaged segments are passed over without an error: the short PCS leaves no composition,
  // the ODS with a bad sequence gives no object, and the ODS with a cut run is listed but not
  // decoded.
  set.segments = {
      {{0x01}, 0, 0, SegmentType::Pcs},                    // too short
      {{0x00, 0x07, 0x00, 0x13}, 0, 0, SegmentType::Ods},  // bad sequence
      {{0x00, 0x08, 0x00, 0xC0, 0, 0, 6, 0, 2, 0, 1, 0x00, 0x40},
       0,
       0,
       SegmentType::Ods},  // cut run
      {{}, 0, 0, SegmentType::End},
  };
  const DecodedDisplaySet d = decode(set);
  // The composition's segment index is 0 even though the PCS could not be read.
  EXPECT_EQ(d.composition_segment, 0u);
  EXPECT_FALSE(d.composition);
  ASSERT_EQ(d.objects.size(), 1u);
  EXPECT_EQ(d.objects[0].id, 8);
  EXPECT_EQ(d.objects[0].segments, (std::vector<std::size_t>{2}));
  EXPECT_FALSE(d.objects[0].decoded);
}

TEST(Decode, PaletteMatrixFollowsTheVideoHeight) {
  // Pure red in limited range: BT.709 and BT.601 code it differently, so
  // each matrix gives red only for its own coding.
  const PaletteEntry red709{1, 63, 240, 102, 255};
  const PaletteEntry red601{1, 81, 240, 90, 255};
  // A tolerance of 5 allows for rounding in the conversion.
  const auto near_red = [](Rgba c) { return c.r >= 250 && c.g <= 5 && c.b <= 5; };
  EXPECT_TRUE(near_red(palette_rgba(PdsData{0, 0, {red709}}, ColorMatrix::Bt709)[1]));
  EXPECT_TRUE(near_red(palette_rgba(PdsData{0, 0, {red601}}, ColorMatrix::Bt601)[1]));
  EXPECT_FALSE(near_red(palette_rgba(PdsData{0, 0, {red709}}, ColorMatrix::Bt601)[1]));
  // Heights 1080 and 720 use BT.709, while 576 uses BT.601.
  EXPECT_EQ(color_matrix_for_height(1080), ColorMatrix::Bt709);
  EXPECT_EQ(color_matrix_for_height(720), ColorMatrix::Bt709);
  EXPECT_EQ(color_matrix_for_height(576), ColorMatrix::Bt601);
}

}  // namespace
}  // namespace capsift
