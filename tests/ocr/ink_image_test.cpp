#include "ink_image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace capsift::ocr {
namespace {

// A 12x9 object: transparent (id 0) around a ring of id 2 (the outline)
// around a block of id 1 (the fill), with id 3 between the fill and the
// ring where a glyph's anti-aliased edge would be.
struct Glyph {
  static constexpr int kWidth = 12, kHeight = 9;
  std::vector<std::uint8_t> ids;
  Glyph() : ids(kWidth * kHeight, 0) {
    for (int y = 1; y < kHeight - 1; ++y) {
      for (int x = 1; x < kWidth - 1; ++x) {
        const bool ring = y == 1 || y == kHeight - 2 || x == 1 || x == kWidth - 2;
        ids[y * kWidth + x] = ring ? 2 : (x == 2 ? 3 : 1);
      }
    }
  }
};

PaletteEntry entry(std::uint8_t id, std::uint8_t y, std::uint8_t cb, std::uint8_t cr,
                   std::uint8_t alpha) {
  return {id, y, cr, cb, alpha};
}

TEST(InkImage, TextIsDarkOnWhiteWhateverTheColours) {
  struct Case {
    std::string scheme;
    PaletteEntry fill, outline, between, clear;
  };
  const Case cases[] = {
      {"white text, black outline", entry(1, 235, 128, 128, 255), entry(2, 16, 128, 128, 255),
       entry(3, 126, 128, 128, 255), entry(0, 16, 128, 128, 0)},
      {"black text, white outline", entry(1, 16, 128, 128, 255), entry(2, 235, 128, 128, 255),
       entry(3, 126, 128, 128, 255), entry(0, 235, 128, 128, 0)},
      {"yellow text, blue outline", entry(1, 210, 16, 146, 255), entry(2, 41, 240, 110, 255),
       entry(3, 126, 128, 128, 255), entry(0, 16, 128, 128, 0)},
      {"white text on a half-opaque black box", entry(1, 235, 128, 128, 255),
       entry(2, 16, 128, 128, 128), entry(3, 126, 128, 128, 200), entry(0, 16, 128, 128, 128)},
      {"half-faded: the same, every alpha halved", entry(1, 235, 128, 128, 128),
       entry(2, 16, 128, 128, 128), entry(3, 126, 128, 128, 128), entry(0, 16, 128, 128, 0)},
  };
  const Glyph glyph;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    PdsData palette{0, 0, {c.clear, c.fill, c.outline, c.between}};
    const InkTable table = ink_table(glyph.ids, Glyph::kWidth, Glyph::kHeight, {}, palette);
    EXPECT_TRUE(table.any_ink);
    EXPECT_EQ(table.grey[1], 0);
    EXPECT_EQ(table.grey[2], 255);
    EXPECT_EQ(table.grey[0], 255);
    EXPECT_GT(table.grey[3], 40);  // the edge between is grey, not either side
    EXPECT_LT(table.grey[3], 215);
  }
}

TEST(InkImage, TextWithoutOutlineIsDrawnByItsOpacity) {
  std::vector<std::uint8_t> ids = {0, 1, 1, 0, 0, 2, 1, 0};  // 4x2: fill 1, soft edge 2
  const PdsData palette{
      0, 0, {entry(0, 16, 128, 128, 0), entry(1, 235, 128, 128, 255), entry(2, 235, 128, 128, 96)}};
  const InkTable table = ink_table(ids, 4, 2, {}, palette);
  EXPECT_EQ(table.grey[1], 0);
  EXPECT_EQ(table.grey[0], 255);
  EXPECT_NEAR(table.grey[2], 255 - 96, 1);
}

TEST(InkImage, NothingVisibleGivesNoInk) {
  const Glyph glyph;
  const PdsData transparent{0, 0, {entry(1, 235, 128, 128, 0), entry(2, 16, 128, 128, 0)}};
  EXPECT_FALSE(ink_table(glyph.ids, Glyph::kWidth, Glyph::kHeight, {}, transparent).any_ink);
  // Ids the palette does not define are transparent.
  EXPECT_FALSE(ink_table(glyph.ids, Glyph::kWidth, Glyph::kHeight, {}, PdsData{}).any_ink);
}

TEST(InkImage, TheCropIsAllThatIsRead) {
  // Left half: white text with a black outline; right half: a second word
  // the crop hides, in colours that would change the reading of the first.
  const int w = 8, h = 3;
  std::vector<std::uint8_t> ids = {2, 2, 2, 2, 5, 5, 5, 5,  //
                                   2, 1, 1, 2, 5, 4, 4, 5,  //
                                   2, 2, 2, 2, 5, 5, 5, 5};
  const PdsData palette{0,
                        0,
                        {entry(1, 235, 128, 128, 255), entry(2, 16, 128, 128, 255),
                         entry(4, 16, 128, 128, 255), entry(5, 235, 128, 128, 255)}};
  const CropRect crop{0, 0, 4, 3};
  const InkTable table = ink_table(ids, w, h, crop, palette);
  EXPECT_EQ(table.grey[1], 0);
  EXPECT_EQ(table.grey[2], 255);

  GreyImage image;
  render_ink(ids, w, h, crop, table, 1, image);
  ASSERT_EQ(image.width, 4 + 2 * kInkMargin);
  ASSERT_EQ(image.height, 3 + 2 * kInkMargin);
  const auto at = [&](int x, int y) {
    return image.pixels[(y + kInkMargin) * image.width + x + kInkMargin];
  };
  EXPECT_EQ(at(1, 1), 0);
  EXPECT_EQ(at(0, 0), 255);
  EXPECT_EQ(image.pixels.front(), 255);  // the margin
}

TEST(InkImage, SmallTextIsEnlarged) {
  // One line of ink rows `rows` tall inside an object of 60 rows.
  const auto scale_for = [](int rows) {
    std::vector<std::uint8_t> ids(10 * 60, 0);
    for (int y = 5; y < 5 + rows; ++y) ids[y * 10 + 4] = 1;
    const PdsData palette{0, 0, {entry(1, 235, 128, 128, 255)}};
    const InkTable table = ink_table(ids, 10, 60, {}, palette);
    return ink_scale(ids, 10, 60, {}, table);
  };
  EXPECT_EQ(scale_for(kMinLineHeight), 1);
  EXPECT_EQ(scale_for(kMinLineHeight / 2), 2);
  EXPECT_EQ(scale_for(kMinLineHeight / 2 - 1), 3);
  // A tall object striped with short lines stays within the budget.
  {
    constexpr int w = 3000, h = 3000;
    std::vector<std::uint8_t> striped(std::size_t{w} * h, 0);
    for (std::size_t y = 0; y < h; y += 20) striped[y * w] = 1;
    const PdsData palette{0, 0, {entry(1, 235, 128, 128, 255)}};
    const InkTable table = ink_table(striped, w, h, {}, palette);
    EXPECT_EQ(ink_scale(striped, w, h, {}, table), 1);
  }

  std::vector<std::uint8_t> ids = {1, 0, 0, 1};
  const PdsData palette{0, 0, {entry(1, 235, 128, 128, 255)}};
  const InkTable table = ink_table(ids, 2, 2, {}, palette);
  GreyImage image;
  render_ink(ids, 2, 2, {}, table, 2, image);
  ASSERT_EQ(image.width, 4 + 2 * kInkMargin);
  const auto at = [&](int x, int y) {
    return image.pixels[(y + kInkMargin) * image.width + x + kInkMargin];
  };
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(3, 3), 0);
  EXPECT_EQ(at(3, 0), 255);
}

}  // namespace
}  // namespace capsift::ocr
