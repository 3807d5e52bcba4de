// The slant of a line of ink: strokes drawn leaning by a known slant are
// measured within a step of it, and sheared upright they measure upright.
#include <gtest/gtest.h>

#include <cmath>

#include "slant.hpp"

namespace capsift::ocr {
namespace {

// A 600x60 white picture with twelve strokes 4 pixels wide, each leaning
// right by `slant` pixels per row about the picture's middle row, and a
// horizontal bar below them (as a line of type has its horizontal strokes).
GreyImage strokes(float slant) {
  GreyImage image{600, 60, std::vector<std::uint8_t>(600 * 60, 255)};
  const float middle = (image.height - 1) / 2.0f;
  for (int y = 8; y < 52; ++y) {
    const int lean = static_cast<int>(std::lround(slant * (middle - y)));
    for (int s = 0; s < 12; ++s) {
      for (int x = 60 + 40 * s + lean; x < 64 + 40 * s + lean; ++x) {
        image.pixels[static_cast<std::size_t>(y) * image.width + x] = 0;
      }
    }
  }
  for (int x = 60; x < 540; ++x) image.pixels[50 * 600 + x] = 0;
  return image;
}

TEST(Slant, StrokesAreMeasuredAndShearedUpright) {
  SlantScratch scratch;
  for (const float slant : {0.0f, -0.05f, 0.1f, 0.2f, 0.3f, 0.4f}) {
    GreyImage image = strokes(slant);
    const PixelBox all{0, 0, image.width, image.height};
    const float measured = estimate_slant(image, all, scratch);
    EXPECT_NEAR(measured, slant, kSlantStep / 2 + 1e-4f) << slant;
    EXPECT_EQ(measured >= kItalicSlant, slant >= kItalicSlant) << slant;
    shear_upright(image, 0, image.height, measured);
    EXPECT_NEAR(estimate_slant(image, all, scratch), 0.0f, kSlantStep / 2 + 1e-4f) << slant;
  }
}

TEST(Slant, NothingToMeasure) {
  SlantScratch scratch;
  const GreyImage blank{50, 20, std::vector<std::uint8_t>(1000, 255)};
  EXPECT_EQ(estimate_slant(blank, {0, 0, 50, 20}, scratch), 0.0f);
  // A box outside the picture, or empty, measures nothing.
  EXPECT_EQ(estimate_slant(blank, {60, 0, 90, 20}, scratch), 0.0f);
  EXPECT_EQ(estimate_slant(blank, {10, 10, 10, 20}, scratch), 0.0f);
}

// Shearing moves rows about the middle and fills what it uncovers white.
TEST(Slant, ShearMovesRowsAboutTheMiddle) {
  GreyImage image{8, 3, std::vector<std::uint8_t>(24, 255)};
  for (int y = 0; y < 3; ++y) image.pixels[static_cast<std::size_t>(y) * 8 + 4] = 0;
  shear_upright(image, 0, 3, 1.0f);
  // The top row (one above the middle) moves one left, the bottom one right.
  const std::vector<std::uint8_t> want = {255, 255, 255, 0,   255, 255, 255, 255,  //
                                          255, 255, 255, 255, 0,   255, 255, 255,  //
                                          255, 255, 255, 255, 255, 0,   255, 255};
  EXPECT_EQ(image.pixels, want);
}

}  // namespace
}  // namespace capsift::ocr
