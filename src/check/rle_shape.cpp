#include "check/rle_shape.hpp"

namespace capsift::check {

std::optional<std::string> rle_shape_fault(std::span<const std::uint8_t> coded, std::uint16_t width,
                                           std::uint16_t height) {
  std::size_t line = 0;
  std::uint64_t pixels = 0;  // in the current line
  std::size_t at = 0;
  const std::size_t n = coded.size();
  while (at < n) {
    if (line == height) {
      return std::to_string(n - at) + " bytes of run-length data after the last of " +
             std::to_string(height) + " lines";
    }
    const std::uint8_t first = coded[at++];
    if (first != 0) {
      ++pixels;
      continue;
    }
    if (at == n) return std::string("run-length data ends inside a code");
    const std::uint8_t second = coded[at++];
    if (second == 0) {
      if (pixels != width) {
        return "line " + std::to_string(line) + " has " + std::to_string(pixels) + " pixels, not " +
               std::to_string(width);
      }
      ++line;
      pixels = 0;
      continue;
    }
    std::uint64_t length = second & 0x3F;
    if (second & 0x40) {
      if (at == n) return std::string("run-length data ends inside a code");
      length = (length << 8) | coded[at++];
    }
    if (second & 0x80) {
      if (at == n) return std::string("run-length data ends inside a code");
      ++at;  // the run's colour
    }
    pixels += length;
  }
  if (pixels != 0 || line != height) {
    return "run-length data holds " + std::to_string(line) + " whole lines, not " +
           std::to_string(height);
  }
  return std::nullopt;
}

}  // namespace capsift::check
