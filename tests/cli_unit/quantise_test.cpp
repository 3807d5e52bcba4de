#include "images/quantise.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace capsift::cli {
namespace {

// Up to 255 colours that a palette gives: every one must come back exactly.
TEST(Quantise, KeepsPaletteColoursExactly) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> y(16, 235), c(16, 240), a(0, 255);
  for (const ColorMatrix matrix : {ColorMatrix::Bt601, ColorMatrix::Bt709}) {
    PdsData source;
    for (int id = 0; id < 255; ++id) {
      source.entries.push_back({static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(y(random)),
                                static_cast<std::uint8_t>(c(random)),
                                static_cast<std::uint8_t>(c(random)),
                                static_cast<std::uint8_t>(a(random))});
    }
    // The extremes of the range as well: black, white, full saturation.
    source.entries[0] = {0, 16, 128, 128, 255};
    source.entries[1] = {1, 235, 128, 128, 255};
    source.entries[2] = {2, 81, 240, 90, 255};
    source.entries[3] = {3, 16, 128, 128, 0};
    const auto colours = palette_rgba(source, matrix);
    std::vector<Rgba> pixels;
    for (int i = 0; i < 5000; ++i) pixels.push_back(colours[static_cast<std::size_t>(i % 255)]);

    const QuantisedPixels q = quantise(pixels, matrix);
    EXPECT_LE(q.palette.entries.size(), kMaxImportColors);
    const auto back = palette_rgba(q.palette, matrix);
    ASSERT_EQ(q.ids.size(), pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_EQ(back[q.ids[i]], pixels[i]) << "pixel " << i;
    }
  }
}

// More colours than a palette holds: at most 255 entries, every id defined,
// and each pixel drawn near its colour.
TEST(Quantise, ReducesManyColoursByMedianCut) {
  std::vector<Rgba> pixels;
  for (int r = 0; r < 256; r += 8) {
    for (int g = 0; g < 256; g += 8) {
      for (int b = 0; b < 256; b += 64) {
        pixels.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                          static_cast<std::uint8_t>(b), 255});
      }
    }
  }
  ASSERT_GT(pixels.size(), 4000u);
  const QuantisedPixels q = quantise(pixels, ColorMatrix::Bt709);
  ASSERT_EQ(q.palette.entries.size(), kMaxImportColors);
  std::set<int> ids;
  for (const PaletteEntry& e : q.palette.entries) ids.insert(e.id);
  EXPECT_EQ(ids.size(), kMaxImportColors);
  EXPECT_EQ(*ids.rbegin(), 254);
  const auto back = palette_rgba(q.palette, ColorMatrix::Bt709);
  double error = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    ASSERT_LT(q.ids[i], kMaxImportColors);
    const Rgba got = back[q.ids[i]];
    error += std::abs(got.r - pixels[i].r) + std::abs(got.g - pixels[i].g) +
             std::abs(got.b - pixels[i].b);
    EXPECT_EQ(got.a, 255);
  }
  // 4096 colours on an even grid in 255 groups: each group spans about 16
  // steps of 8 per channel pair, so a pixel is off by some units on average.
  EXPECT_LT(error / static_cast<double>(pixels.size() * 3), 12.0);
}

TEST(Quantise, EntryForFindsTheExactValueOrTheNearest) {
  // Every Y, Cb, Cr on a coarse grid converts to a colour whose entry
  // converts back to the same colour.
  for (const ColorMatrix matrix : {ColorMatrix::Bt601, ColorMatrix::Bt709}) {
    for (int y = 16; y <= 235; y += 17) {
      for (int cb = 16; cb <= 240; cb += 28) {
        for (int cr = 16; cr <= 240; cr += 28) {
          PdsData p;
          p.entries.push_back({0, static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cr),
                               static_cast<std::uint8_t>(cb), 200});
          const Rgba colour = palette_rgba(p, matrix)[0];
          PdsData q;
          q.entries.push_back(entry_for(colour, matrix));
          EXPECT_EQ(palette_rgba(q, matrix)[0], colour) << y << " " << cb << " " << cr;
        }
      }
    }
  }
}

}  // namespace
}  // namespace capsift::cli
