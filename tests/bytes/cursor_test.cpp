/*
 * Tests for a cursor that reads big-endian unsigned integers of one to four bytes from the front
 * of a byte view. It also hands out sub-views with take and rest, and refuses any read that does
 * not fit without moving. The tests follow one buffer from front to back, try every read one byte
 * short of what it needs, and check that pieces point into the caller's bytes rather than into
 * copies.
 */
#include "bytes/cursor.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace capsift::bytes {
namespace {

using Bytes = std::vector<std::uint8_t>;

// After u8, u16 and u24 the cursor has consumed 1 + 2 + 3 = 6 of the ten bytes, so position is 6
// and exactly four bytes remain for the u32.
TEST(Cursor, ReadsFrontToBackAndRefusesWhatDoesNotFit) {
  const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  Cursor cur(data);
  EXPECT_EQ(cur.u8(), 0x01);
  EXPECT_EQ(cur.u16(), 0x0203);
  EXPECT_EQ(cur.u24(), 0x040506u);
  EXPECT_EQ(cur.position(), 6u);
  // Four remain: a 5-byte piece is refused without moving, the u32 fits.
  EXPECT_FALSE(cur.take(5));
  EXPECT_FALSE(cur.skip(5));
  EXPECT_EQ(cur.remaining(), 4u);
  EXPECT_EQ(cur.u32(), 0x0708090Au);
  EXPECT_EQ(cur.remaining(), 0u);
  // With nothing left, u8 returns an empty optional, which EXPECT_FALSE reads as false.
  EXPECT_FALSE(cur.u8());
  // A zero-length take succeeds even at the very end and yields an empty piece.
  EXPECT_TRUE(cur.take(0));
  EXPECT_TRUE(cur.rest().empty());
}

TEST(Cursor, EveryReadFailsVisiblyOneByteShort) {
  // Each read of n bytes from n - 1 remaining bytes yields nothing and
  // leaves the cursor where it was.
  const Bytes data = {0xAA, 0xBB, 0xCC};
  // Each case names the read for the failure message, gives the number of bytes the cursor may
  // see, and holds a function that reports whether the read produced a value.
  const struct {
    const char* read;
    std::size_t have;
    bool (*run)(Cursor&);
  } cases[] = {
      {"u8", 0, [](Cursor& c) { return c.u8().has_value(); }},
      {"u16", 1, [](Cursor& c) { return c.u16().has_value(); }},
      {"u24", 2, [](Cursor& c) { return c.u24().has_value(); }},
      {"u32", 3, [](Cursor& c) { return c.u32().has_value(); }},
      {"skip", 2, [](Cursor& c) { return c.skip(3); }},
  };
  for (const auto& c : cases) {
    // The cursor sees only the first `have` bytes, which is one fewer than the read needs.
    Cursor cur(View(data).first(c.have));
    EXPECT_FALSE(c.run(cur)) << c.read;
    // An unchanged remaining count shows that the failed read did not advance the cursor.
    EXPECT_EQ(cur.remaining(), c.have) << c.read;
  }
}

TEST(Cursor, PiecesAndRestViewTheSameBytes) {
  const Bytes data = {1, 2, 3, 4, 5};
  Cursor cur(data);
  const auto head = cur.take(2);
  ASSERT_TRUE(head);
  // The piece's pointer equals the vector's own, so take returns a view into the input, not a
  // copy.
  EXPECT_EQ(head->data(), data.data());
  ASSERT_TRUE(cur.skip(1));
  // rest consumes everything that is left, which is why remaining is 0 afterwards.
  const View tail = cur.rest();
  EXPECT_EQ(tail.data(), data.data() + 3);
  EXPECT_EQ(tail.size(), 2u);
  EXPECT_EQ(cur.remaining(), 0u);
}

}  // namespace
}  // namespace capsift::bytes
