// zlib streams for test fixtures: what a muxer writes into a Matroska block
// whose track is zlib-compressed.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace capsift::test {

inline std::vector<std::uint8_t> zlib_of(const std::vector<std::uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(size);
  return out;
}

}  // namespace capsift::test
