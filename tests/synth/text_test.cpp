// The text rasteriser of the OCR streams: lines are centred and apart, the
// outline grows the ink by its width, every id is one (outline, fill)
// coverage pair, and the palette gives each pair its mix of the scheme's
// colours.
#include "synth/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace capsift::synth {
namespace {

struct Ink {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;  // right and bottom inclusive
};

Ink ink(const TextBitmap& b, int from_row = 0, int to_row = -1) {
  Ink box;
  if (to_row < 0) to_row = b.height;
  for (int y = from_row; y < to_row; ++y) {
    for (int x = 0; x < b.width; ++x) {
      if (b.pixels[static_cast<std::size_t>(y) * b.width + x] == 0) continue;
      box = {std::min(box.left, x), std::max(box.right, x), std::min(box.top, y),
             std::max(box.bottom, y)};
    }
  }
  return box;
}

class TextRasteriserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDejaVuSansBold)) {
      GTEST_SKIP() << kDejaVuSansBold << " is missing (Debian: fonts-dejavu-core)";
    }
  }
  static TextRasteriser open(int outline) {
    TextStyle style;
    style.outline = outline;
    auto r = TextRasteriser::open(kDejaVuSansBold, style);
    EXPECT_TRUE(r.has_value());
    return std::move(*r);
  }
};

TEST_F(TextRasteriserTest, CentresEachLineAndKeepsLinesApart) {
  TextRasteriser r = open(3);
  const TextBitmap b = r.render("Where were you last night?\nÉCOLE, 1998...");
  ASSERT_EQ(b.pixels.size(), std::size_t{b.width} * b.height);
  ASSERT_EQ(b.lines.size(), 2u);
  EXPECT_LT(b.lines[0].top, b.lines[0].bottom);
  EXPECT_LT(b.lines[0].bottom, b.lines[1].top);  // at least one empty row between
  EXPECT_LT(b.lines[1].bottom, b.height);
  for (const TextLineBox& line : b.lines) {
    const Ink box = ink(b, line.top, line.bottom);
    EXPECT_EQ(box.top, line.top);
    EXPECT_EQ(box.bottom + 1, line.bottom);
    EXPECT_LE(std::abs(box.left - (b.width - 1 - box.right)), 3) << box.left << " " << box.right;
  }
  // The longer first line sets the width; the padding stays background.
  const Ink all = ink(b);
  EXPECT_GT(all.left, 0);
  EXPECT_GT(all.top, 0);
  EXPECT_LT(all.right, b.width - 1);
  EXPECT_LT(all.bottom, b.height - 1);
  EXPECT_TRUE(r.render("").lines.size() == 1 && ink(r.render("")).right == -1);
}

TEST_F(TextRasteriserTest, OutlineWidensTheInkAndEveryIdIsACoveragePair) {
  TextRasteriser plain = open(0);
  TextRasteriser outlined = open(4);
  const TextBitmap a = plain.render("Il");
  const TextBitmap b = outlined.render("Il");
  const Ink ia = ink(a), ib = ink(b);
  EXPECT_NEAR((ib.right - ib.left) - (ia.right - ia.left), 8, 2);
  EXPECT_NEAR((ib.bottom - ib.top) - (ia.bottom - ia.top), 8, 2);

  // Without an outline every inked pixel is on the diagonal (o == f); with
  // one, the full-outline, no-fill id rings the glyphs, and the full fill
  // is inside.
  const auto id = [](int o, int f) { return o * (o + 1) / 2 + f; };
  for (const std::uint8_t p : a.pixels) {
    ASSERT_LT(p, kTextIds);
    int o = 0;
    while (id(o + 1, 0) <= p) ++o;
    EXPECT_EQ(p, id(o, o));
  }
  const auto count = [](const TextBitmap& t, int value) {
    return std::count(t.pixels.begin(), t.pixels.end(), value);
  };
  const int top = kTextLevels - 1;
  EXPECT_GT(count(b, id(top, 0)), 0);
  EXPECT_GT(count(b, id(top, top)), 0);
  EXPECT_EQ(count(a, id(top, 0)), 0);
  EXPECT_TRUE(std::all_of(b.pixels.begin(), b.pixels.end(), [](auto p) { return p < kTextIds; }));
}

TEST(TextPalette, MixesFillOutlineAndBoxByCoverage) {
  struct Case {
    const char* name;
    TextColours colours;
    double opacity;
  };
  const Case cases[] = {
      {"white on black", {{255, 255, 255, 255}, {0, 0, 0, 255}, {}}, 1.0},
      {"dark on light", {{20, 20, 20, 255}, {245, 245, 245, 255}, {}}, 1.0},
      {"yellow, half faded", {{255, 230, 0, 255}, {0, 0, 0, 255}, {}}, 0.5},
      {"box", {{255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 140}}, 1.0},
  };
  const int top = kTextLevels - 1;
  const auto id = [](int o, int f) { return static_cast<std::size_t>(o * (o + 1) / 2 + f); };
  for (const Case& c : cases) {
    const PdsData palette = text_palette(c.colours, ColorMatrix::Bt709, c.opacity, 3, 7);
    EXPECT_EQ(palette.id, 3) << c.name;
    EXPECT_EQ(palette.version, 7) << c.name;
    ASSERT_EQ(palette.entries.size(), static_cast<std::size_t>(kTextIds)) << c.name;
    const auto rgba = palette_rgba(palette, ColorMatrix::Bt709);
    const auto near = [&](Rgba got, Rgba want, const char* what) {
      EXPECT_NEAR(got.r, want.r, 3) << c.name << ": " << what;
      EXPECT_NEAR(got.g, want.g, 3) << c.name << ": " << what;
      EXPECT_NEAR(got.b, want.b, 3) << c.name << ": " << what;
      EXPECT_NEAR(got.a, want.a * c.opacity, 1) << c.name << ": " << what;
    };
    near(rgba[id(top, top)], c.colours.fill, "fill");
    near(rgba[id(top, 0)], c.colours.outline, "outline");
    EXPECT_NEAR(rgba[0].a, c.colours.box.a * c.opacity, 1) << c.name;
    // Half fill over full outline: the mean of the two, fully opaque.
    const Rgba half = rgba[id(top, (top + 1) / 2)];
    EXPECT_NEAR(half.g, (c.colours.fill.g * 8 + c.colours.outline.g * 7) / 15.0, 4) << c.name;
    EXPECT_NEAR(half.a, 255 * c.opacity, 1) << c.name;
  }
}

TEST(TextRasteriser, NamesAFontItCannotLoad) {
  const auto r = TextRasteriser::open("/nonexistent/font.ttf", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "cannot load the font /nonexistent/font.ttf");
}

}  // namespace
}  // namespace capsift::synth
