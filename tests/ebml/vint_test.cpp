/*
 * Tests the decoding of EBML variable-length integers: element IDs, element sizes and single
 * bytes, each read from an in-memory BytesReader. The ID and size tests are tables of byte
 * strings, each giving the Vint expected (value and length in bytes) or an InvalidVint error, and
 * where the reader stands afterwards. An ID keeps its length-marker bits in its value, while a
 * size drops them, and a size whose value bits are all set reads as kUnknownSize.
 */
#include "ebml/vint.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/bytes_reader.hpp"

namespace capsift::ebml {
namespace {

using test::BytesReader;
using Bytes = std::vector<std::uint8_t>;

// One table row: the input bytes, the outcome, and the reader position to check.
struct VintCase {
  Bytes bytes;
  std::optional<Vint> expected;  // nullopt: InvalidVint
  std::uint64_t consumed;        // reader position afterwards
};

// A 4-byte ID is the longest accepted: the fifth case reads only its first four bytes, leaving
// 0x99 unread.
TEST(ReadElementId, Cases) {
  const std::vector<VintCase> cases = {
      {{0x1A, 0x45, 0xDF, 0xA3}, Vint{0x1A45DFA3, 4}, 4},
      {{0xA3}, Vint{0xA3, 1}, 1},
      {{0x42, 0x82}, Vint{0x4282, 2}, 2},
      {{0x2A, 0xD7, 0xB1}, Vint{0x2AD7B1, 3}, 3},
      {{0x1F, 0x43, 0xB6, 0x75, 0x99}, Vint{0x1F43B675, 4}, 4},
      // A 5-byte ID and a zero byte are refused after that one byte.
      {{0x0F, 0x00, 0x00, 0x00, 0x00}, std::nullopt, 1},
      {{0x00, 0x81}, std::nullopt, 1},
      // The file ends inside the ID.
      {{0x1A, 0x45}, std::nullopt, 0},
      {{}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    BytesReader r(c.bytes);
    auto id = read_element_id(*r);
    // A present expectation checks the value, its length and the position; an absent one checks
    // only that the error is InvalidVint.
    if (c.expected) {
      ASSERT_TRUE(id) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(*id, *c.expected);
      EXPECT_EQ(r->position(), c.consumed);
    } else {
      ASSERT_FALSE(id) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(id.error(), PgsError::invalid_vint());
      // Where the file ends inside the ID, consumed is 0 and the position is left unchecked.
      if (c.consumed != 0) {
        EXPECT_EQ(r->position(), c.consumed);
      }
    }
  }
}

// The first set bit of the first byte gives the length and is cleared from the value: 0x40 0x02 is
// 2 bytes long with value 2, and 0x10 0x00 0x01 0x00 is 4 bytes with value 0x000100, or 256.
TEST(ReadElementSize, Cases) {
  const std::vector<VintCase> cases = {
      {{0x81}, Vint{1, 1}, 1},
      {{0x80}, Vint{0, 1}, 1},
      {{0x40, 0x02}, Vint{2, 2}, 2},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, Vint{0, 8}, 8},
      {{0x7F, 0xFE}, Vint{16382, 2}, 2},
      {{0xFE}, Vint{126, 1}, 1},
      {{0x10, 0x00, 0x01, 0x00}, Vint{256, 4}, 4},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, Vint{(1ull << 56) - 2, 8}, 8},
      // All value bits set: unknown, whatever the length.
      {{0xFF}, Vint{kUnknownSize, 1}, 1},
      {{0x7F, 0xFF}, Vint{kUnknownSize, 2}, 2},
      {{0x1F, 0xFF, 0xFF, 0xFF}, Vint{kUnknownSize, 4}, 4},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Vint{kUnknownSize, 8}, 8},
      {{0x00, 0x81}, std::nullopt, 1},
      // The file ends after the first byte of a two-byte size.
      {{0x40}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    BytesReader r(c.bytes);
    auto size = read_element_size(*r);
    if (c.expected) {
      ASSERT_TRUE(size) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(*size, *c.expected) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(r->position(), c.consumed);
    } else {
      // The position after a failed size read is not checked here, unlike the ID test.
      ASSERT_FALSE(size) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(size.error(), PgsError::invalid_vint());
    }
  }
}

// End of data and a system failure must stay apart: the first reads as a malformed VINT, the
// second keeps the Io kind.
TEST(ReadByte, EndOfFileIsInvalidVintAndOtherErrorsAreIo) {
  BytesReader r(Bytes{0x42});
  EXPECT_EQ(*read_byte(*r), 0x42);
  auto end = read_byte(*r);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().to_string(), "malformed EBML VINT");

  // Reading a directory fails with an operating-system error, not end of file.
  auto dir = io::SeekBufReader::open(std::filesystem::temp_directory_path());
  ASSERT_TRUE(dir);
  auto b = read_byte(*dir);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().kind(), PgsError::Kind::Io);
}

}  // namespace
}  // namespace capsift::ebml
