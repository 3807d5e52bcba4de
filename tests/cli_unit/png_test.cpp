/*
 * Round-trips RGBA images through encode_png and decode_png. Checks that decoding refuses data
 * that is not PNG, PNG cut short, and images wider than kMaxImageSide, each with its own error
 * text.
 */
#include "images/png.hpp"

#include <gtest/gtest.h>

#include "tool_limits.hpp"

namespace capsift::cli {
namespace {

RgbaImage gradient(std::uint32_t width, std::uint32_t height) {
  // x, y, x^y and x+y are truncated to 8 bits, so sides past 256 wrap around and repeat colours.
  RgbaImage image{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      image.pixels.push_back({static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                              static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(x + y)});
    }
  }
  return image;
}

TEST(Png, WritesAndReadsRgba) {
  for (const auto& [w, h] : {std::pair{1u, 1u}, {300u, 7u}, {5u, 260u}}) {
    const RgbaImage image = gradient(w, h);
    const auto png = encode_png(image);
    ASSERT_TRUE(png) << png.error().to_string();
    // The signature, then IHDR: colour type 6 (RGBA), 8 bits.
    ASSERT_GT(png->size(), 33u);
    // After the 8-byte signature, IHDR's length, tag, width and height take 16 bytes. So byte 24
    // is the bit depth and byte 25 the colour type.
    EXPECT_EQ((*png)[1], 'P');
    EXPECT_EQ((*png)[24], 8);
    EXPECT_EQ((*png)[25], 6);
    const auto back = decode_png(*png);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, image);
  }
}

TEST(Png, RefusesDamagedAndOversizedImages) {
  const std::vector<std::uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  const auto not_png = decode_png(text);
  ASSERT_FALSE(not_png);
  EXPECT_EQ(not_png.error().kind(), PgsError::Kind::EncodingError);
  EXPECT_TRUE(not_png.error().message().starts_with("not a PNG image: "))
      << not_png.error().message();

  auto png = *encode_png(gradient(40, 30));
  png.resize(png.size() - 20);  // cut inside the image data
  const auto cut = decode_png(png);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().message().starts_with("damaged PNG image: ")) << cut.error().message();

  // The encoder accepts a 4097-pixel width and only the decoder refuses it. Exactly kMaxImageSide
  // still decodes.
  const auto wide = decode_png(*encode_png(gradient(kMaxImageSide + 1, 1)));
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message(), "image larger than 4096 x 4096 pixels");
  EXPECT_TRUE(decode_png(*encode_png(gradient(kMaxImageSide, 1))));
}

}  // namespace
}  // namespace capsift::cli
