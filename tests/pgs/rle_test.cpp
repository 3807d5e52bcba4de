#include "capsift/rle.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace capsift {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One row made of (colour, length) runs.
Bytes runs(std::initializer_list<std::pair<std::uint8_t, std::size_t>> list) {
  Bytes row;
  for (const auto& [colour, len] : list) row.insert(row.end(), len, colour);
  return row;
}

TEST(EncodeRle, ShortestFormForEveryRunLength) {
  struct Case {
    const char* name;
    Bytes pixels;
    std::uint16_t width, height;
    std::optional<Bytes> coded;
  };
  const Case cases[] = {
      {"mixed", {5, 5, 5, 0}, 4, 1, Bytes{0x00, 0x83, 0x05, 0x00, 0x01, 0x00, 0x00}},
      {"pair", {1, 1}, 2, 1, Bytes{0x01, 0x01, 0x00, 0x00}},
      {"single zero", {0}, 1, 1, Bytes{0x00, 0x01, 0x00, 0x00}},
      {"63 colour", runs({{5, 63}}), 63, 1, Bytes{0x00, 0xBF, 0x05, 0x00, 0x00}},
      {"64 colour", runs({{5, 64}}), 64, 1, Bytes{0x00, 0xC0, 0x40, 0x05, 0x00, 0x00}},
      {"100 colour", runs({{3, 100}}), 100, 1, Bytes{0x00, 0xC0, 0x64, 0x03, 0x00, 0x00}},
      {"16383 colour", runs({{3, 16383}}), 16383, 1, Bytes{0x00, 0xFF, 0xFF, 0x03, 0x00, 0x00}},
      {"16384 colour", runs({{3, 16384}}), 16384, 1,
       Bytes{0x00, 0xFF, 0xFF, 0x03, 0x03, 0x00, 0x00}},
      {"63 zero", runs({{0, 63}}), 63, 1, Bytes{0x00, 0x3F, 0x00, 0x00}},
      {"64 zero", runs({{0, 64}}), 64, 1, Bytes{0x00, 0x40, 0x40, 0x00, 0x00}},
      {"16384 zero", runs({{0, 16384}}), 16384, 1, Bytes{0x00, 0x7F, 0xFF, 0x00, 0x01, 0x00, 0x00}},
      {"0 beside 255", {0, 255, 0}, 3, 1, Bytes{0x00, 0x01, 0xFF, 0x00, 0x01, 0x00, 0x00}},
      // A run stops at the end of its row.
      {"two rows",
       {7, 7, 7, 7, 7, 7},
       3,
       2,
       Bytes{0x00, 0x83, 0x07, 0x00, 0x00, 0x00, 0x83, 0x07, 0x00, 0x00}},
      {"empty", {}, 0, 0, Bytes{}},
      {"zero width, rows", {}, 0, 7, Bytes{}},
      {"size mismatch", {1, 2, 3}, 2, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_rle(c.pixels, c.width, c.height), c.coded) << c.name;
  }
}

TEST(DecodeRle, CodesAndDamage) {
  struct Case {
    const char* name;
    Bytes coded;
    std::uint16_t width, height;
    std::optional<Bytes> pixels;
  };
  const Case cases[] = {
      {"padded line", {0x01, 0x00, 0x00}, 3, 1, Bytes{1, 0, 0}},
      {"empty input", {}, 2, 2, Bytes(4, 0)},
      {"lone escape", {0x00}, 2, 1, Bytes(2, 0)},
      {"short colour run", {0x00, 0x8A}, 4, 4, std::nullopt},
      {"long colour run missing colour", {0x00, 0xC0, 0x05}, 4, 4, std::nullopt},
      {"long zero run missing length", {0x00, 0x40}, 4, 4, std::nullopt},
      {"run cut at output end", {0x00, 0x85, 0x07}, 2, 2, Bytes{7, 7, 7, 7}},
      {"zero width", {0x01, 0x02}, 0, 9, Bytes{}},
      {"zero-length runs",
       {0x00, 0x80, 0x09, 0x00, 0xC0, 0x00, 0x09, 0x00, 0x40, 0x00, 0x02},
       2,
       1,
       Bytes{2, 0}},
      // End of line pads to the width counted from the previous end of line,
      // and leaves a line that is already too long as it is.
      {"lines",
       {0x03, 0x00, 0x00, 0x04, 0x04, 0x04, 0x00, 0x00, 0x05},
       2,
       3,
       Bytes{3, 0, 4, 4, 4, 5}},
      // Literal pixels longer than a word, cut by the output's end; the rest
      // of the input is ignored.
      {"literal overflow", Bytes(20, 9), 3, 3, Bytes(9, 9)},
      {"literal then escape",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x00, 0x00, 12, 13, 14, 15, 16, 17, 18, 19, 0x00, 0x00},
       12,
       2,
       Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_rle(c.coded, c.width, c.height), c.pixels) << c.name;
  }
}

TEST(DecodeRle, RefusesObjectsLargerThanAnyVideoPlane) {
  // A hostile header asks for 4 GiB of pixels from no data at all.
  EXPECT_EQ(decode_rle({}, 65535, 65535), std::nullopt);
  EXPECT_EQ(decode_rle({}, 4097, 4096), std::nullopt);  // one row past kMaxObjectPixels
  const auto largest = decode_rle({}, 4096, 4096);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size(), kMaxObjectPixels);
  const auto uhd = decode_rle(Bytes{0x00, 0x85, 0x07}, 3840, 2160);
  ASSERT_TRUE(uhd);
  EXPECT_EQ(uhd->size(), std::size_t{3840} * 2160);
  EXPECT_EQ((*uhd)[4], 7);
  EXPECT_EQ((*uhd)[5], 0);
}

// Random bitmaps whose run lengths are drawn from the form boundaries as well
// as short runs, so every code form and every piece split appears.
Bytes random_bitmap(std::size_t size, std::mt19937& rng, bool noise) {
  static constexpr std::size_t kLengths[] = {1, 2, 3, 62, 63, 64, 65, 16383, 16384, 16385, 40000};
  std::uniform_int_distribution<int> colour(0, 255);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kLengths) - 1);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const std::size_t len = noise ? 1 : kLengths[pick(rng)];
    const auto c = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : colour(rng));
    out.insert(out.end(), std::min(len, size - out.size()), c);
  }
  return out;
}

TEST(Rle, RoundTripsRandomBitmapsOfManyShapes) {
  struct Shape {
    std::uint16_t width, height;
  };
  const Shape shapes[] = {{0, 0},     {1, 1},     {1, 700},   {700, 1},   {7, 9},
                          {63, 5},    {64, 5},    {65, 4},    {8, 8},     {16383, 2},
                          {16384, 2}, {16385, 3}, {40001, 2}, {65535, 1}, {1920, 40}};
  std::mt19937 rng(1234);
  for (const auto& s : shapes) {
    for (const bool noise : {false, true}) {
      const Bytes pixels = random_bitmap(std::size_t{s.width} * s.height, rng, noise);
      const auto coded = encode_rle(pixels, s.width, s.height);
      ASSERT_TRUE(coded);
      EXPECT_EQ(decode_rle(*coded, s.width, s.height), pixels)
          << s.width << "x" << s.height << (noise ? " noise" : " runs");
    }
  }
  // Colour 0 and colour 255 side by side at every alignment.
  Bytes stripes(4 * 33);
  for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = (i / 3) % 2 ? 255 : 0;
  const auto coded = encode_rle(stripes, 33, 4);
  ASSERT_TRUE(coded);
  EXPECT_EQ(decode_rle(*coded, 33, 4), stripes);
}

}  // namespace
}  // namespace capsift
