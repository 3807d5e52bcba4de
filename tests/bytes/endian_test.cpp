/*
 * Round-trip tests for the big-endian helpers of 16, 24, 32 and 64 bits. Stores at offsets into a
 * fixed buffer must give the expected bytes, loads must read them back, and appends must build the
 * same bytes.
 */
#include "bytes/endian.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace capsift::bytes {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BigEndian, LoadsWhatStoresAndAppendsWrite) {
  std::array<std::uint8_t, 9> buffer{};
  store_be16(buffer, 0, 0xA1B2);
  store_be24(buffer, 2, 0xFFC3D4E5);  // only the low 24 bits
  store_be32(buffer, 5, 0x01020304);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()),
            (Bytes{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(load_be16(buffer), 0xA1B2);
  EXPECT_EQ(load_be24(buffer, 2), 0xC3D4E5u);
  EXPECT_EQ(load_be32(buffer, 5), 0x01020304u);
  // Starting at offset 1, the 64-bit load spans the tail of the 16-bit value, the 24-bit value and
  // the 32-bit value: B2 C3 D4 E5 01 02 03 04.
  EXPECT_EQ(load_be64(buffer, 1), 0xB2C3D4E501020304u);
  // load_be folds a view of any length most significant byte first, so these three bytes match
  // load_be24; an empty view gives 0.
  EXPECT_EQ(load_be(View(buffer).subspan(2, 3)), 0xC3D4E5u);
  EXPECT_EQ(load_be(View{}), 0u);

  Bytes appended;
  append_be16(appended, 0xA1B2);
  // The 24-bit append drops the high FF just as store_be24 did, so the appended bytes equal the
  // stored buffer.
  append_be24(appended, 0xFFC3D4E5);
  append_be32(appended, 0x01020304);
  EXPECT_EQ(appended, Bytes(buffer.begin(), buffer.end()));
}

}  // namespace
}  // namespace capsift::bytes
