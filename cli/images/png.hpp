// PNG images of subtitle events: RGBA, 8 bits a channel, written and read
// with libspng (a small, fast PNG library with a plain C API, bounded
// decoding and no setjmp error handling, unlike libpng).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "capsift/decode.hpp"
#include "capsift/error.hpp"

namespace capsift::cli {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Rgba> pixels;  // width x height, row-major, not premultiplied

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// The PNG file (colour type 6, RGBA, 8 bits a channel) of `image`.
Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

// Any PNG (every colour type, bit depth and transparency) as RGBA 8. Fails
// with an EncodingError naming what is wrong, also for an image with a side
// above kMaxImageSide (capsift/limits.hpp).
Result<RgbaImage> decode_png(std::span<const std::uint8_t> png);

// Reads a PNG file (at most kMaxPngFileSize bytes, tool_limits.hpp) and
// decodes it. Only a regular file is read (a symbolic link to one is fine):
// a FIFO, device or socket is an IoError "not a regular file", found without
// waiting on it.
Result<RgbaImage> read_png_file(const std::filesystem::path& path);

// Reads a whole file of at most `limit` bytes; a larger one is an
// EncodingError "<path>: larger than <limit> bytes".
Result<std::string> read_bounded_file(const std::filesystem::path& path, std::uintmax_t limit);

}  // namespace capsift::cli
