#include "ebml/element.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/bytes_reader.hpp"
#include "synth/ebml.hpp"

namespace capsift::ebml {
namespace {

namespace b = synth::ebml;
using test::BytesReader;

TEST(ElementValues, UnsignedIntegers) {
  BytesReader r(b::concat({b::uint(0xD7, 0x010203, 3), b::binary(0xD7, {}), b::uint(0x88, 2),
                           b::uint(0xD7, UINT64_MAX, 8)}));
  auto h = read_element_header(*r);
  EXPECT_EQ(*read_unsigned(*r, h->id, h->size), 0x010203u);
  h = read_element_header(*r);
  EXPECT_EQ(*read_unsigned(*r, h->id, h->size), 0u);  // size 0 reads as 0
  h = read_element_header(*r);
  EXPECT_FALSE(flag_value(*read_unsigned(*r, h->id, h->size)));  // a flag holding 2 is false
  h = read_element_header(*r);
  EXPECT_EQ(*read_unsigned(*r, h->id, h->size), UINT64_MAX);
}

TEST(ElementValues, IntegerWiderThanEightBytesIsInvalidMkv) {
  BytesReader r(b::binary(0xD7, b::Bytes(9, 0)));
  auto h = read_element_header(*r);
  auto v = read_unsigned(*r, h->id, h->size);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().to_string(),
            "invalid MKV: unsigned integer element 0xD7 is wider than 8 bytes");
  EXPECT_EQ(r->bytes_read(), 2u);  // only the header was read
}

TEST(ElementValues, StringsAndBytes) {
  BytesReader r(b::concat({b::string(0x4282, ""), b::binary(0x86, {'a', 0, 0}),
                           b::binary(0x4255, {0x16, 0x00}), b::binary(0x536E, {0xC3, 0x28})}));
  auto h = read_element_header(*r);
  EXPECT_EQ(*read_string(*r, h->id, h->size), "");
  h = read_element_header(*r);
  EXPECT_EQ(*read_string(*r, h->id, h->size), std::string("a\0\0", 3));  // zero bytes are kept
  h = read_element_header(*r);
  EXPECT_EQ(*read_bytes(*r, h->id, h->size), (b::Bytes{0x16, 0x00}));
  h = read_element_header(*r);
  auto bad = read_string(*r, h->id, h->size);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "I/O error: invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(ElementValues, HostileSizesFailBeforeAllocating) {
  // Sizes near 2^56 and just past the end of the file: both fail like a short
  // read, and nothing of the data is consumed.
  for (std::uint64_t size : {(std::uint64_t{1} << 56) - 2, std::uint64_t{4}}) {
    BytesReader r(b::concat({b::id(0x536E), b::size(size, 8), b::Bytes{'a', 'b', 'c'}}));
    auto h = read_element_header(*r);
    ASSERT_EQ(h->size, size);
    auto s = read_string(*r, h->id, h->size);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().to_string(), "I/O error: failed to fill whole buffer");
    auto bytes = read_bytes(*r, h->id, h->size);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().to_string(), "I/O error: failed to fill whole buffer");
    EXPECT_EQ(r->bytes_read(), 10u);
  }
}

TEST(ElementValues, ElementsLargerThanTheLimitAreNotRead) {
  // Exactly kMaxElementSize bytes read as a string and as bytes; one more
  // is InvalidMkv, though the bytes are there, and nothing is consumed.
  for (std::size_t size : {kMaxElementSize, kMaxElementSize + 1}) {
    const b::Bytes file =
        b::concat({b::binary(0x536E, b::Bytes(size, 'x')), b::binary(0x4255, b::Bytes(size, 'y'))});
    BytesReader r(file);
    auto h = read_element_header(*r);
    const std::uint64_t header_end = r->bytes_read();
    auto s = read_string(*r, h->id, h->size);
    if (size == kMaxElementSize) {
      ASSERT_TRUE(s);
      EXPECT_EQ(s->size(), size);
      h = read_element_header(*r);
      auto bytes = read_bytes(*r, h->id, h->size);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(bytes->size(), size);
      continue;
    }
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().to_string(),
              "invalid MKV: element 0x536E of 1048577 bytes is larger than the limit of 1048576");
    EXPECT_EQ(r->bytes_read(), header_end);
  }
}

TEST(HexId, UpperCaseWithoutLeadingZeros) {
  EXPECT_EQ(hex_id(0x1A45DFA3), "1A45DFA3");
  EXPECT_EQ(hex_id(0xA3), "A3");
  EXPECT_EQ(hex_id(0x0), "0");
}

// Records every child ID the walk shows, skipping all of them.
std::vector<std::uint64_t> walk_ids(BytesReader& r, std::uint64_t size) {
  std::vector<std::uint64_t> seen;
  auto walked = walk_children(*r, size, [&](const ElementHeader& h) -> Result<Visit> {
    seen.push_back(h.id);
    return Visit::Skip;
  });
  EXPECT_TRUE(walked);
  return seen;
}

TEST(ElementWalk, VisitsChildrenUpToTheEnd) {
  BytesReader r(b::concat({b::element(0xAE, {b::uint(0xD7, 1), b::string(0x86, "S_X"),
                                             b::element(0x6D80, {b::uint(0x4254, 3)})}),
                           b::uint(0xE7, 9)}));
  auto h = read_element_header(*r);
  EXPECT_EQ(walk_ids(r, h->size), (std::vector<std::uint64_t>{0xD7, 0x86, 0x6D80}));
  EXPECT_EQ(r->position(), 2u + h->size);
}

TEST(ElementWalk, ChildRunningPastItsParentIsSkippedInFull) {
  // The parent declares 3 bytes, but its child's data is 4 bytes long.
  BytesReader r(b::concat({b::id(0xAE), b::size(3), b::id(0x86), b::size(4),
                           b::Bytes{'a', 'b', 'c', 'd'}, b::uint(0xE7, 9)}));
  auto h = read_element_header(*r);
  EXPECT_EQ(walk_ids(r, h->size), (std::vector<std::uint64_t>{0x86}));
  EXPECT_EQ(r->position(), 8u);
}

TEST(ElementWalk, UnknownSizeMastersAreNotWalked) {
  // A master of unknown size reads as empty; so does a child of unknown size,
  // whose own children then show up in the enclosing walk.
  BytesReader r(b::element_unknown_size(0xAE, {b::uint(0xD7, 1)}));
  auto h = read_element_header(*r);
  EXPECT_TRUE(walk_ids(r, h->size).empty());
  EXPECT_EQ(r->position(), 2u);

  BytesReader nested(
      b::element(0xAE, {b::element_unknown_size(0x6D80, {b::uint(0x4254, 3)}), b::uint(0xD7, 1)}));
  h = read_element_header(*nested);
  EXPECT_EQ(walk_ids(nested, h->size), (std::vector<std::uint64_t>{0x6D80, 0x4254, 0xD7}));
}

TEST(ElementWalk, StopEndsTheWalkAndErrorsPropagate) {
  BytesReader r(b::element(0xAE, {b::uint(0xD7, 1), b::uint(0x83, 17)}));
  auto h = read_element_header(*r);
  int calls = 0;
  auto walked = walk_children(*r, h->size, [&](const ElementHeader&) -> Result<Visit> {
    ++calls;
    return Visit::Stop;
  });
  EXPECT_TRUE(walked);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r->position(), 4u);  // the stopped child's data was not skipped

  // A child header cut off by the end of the file fails the walk.
  BytesReader cut(b::concat({b::id(0xAE), b::size(10), b::uint(0xD7, 1), b::Bytes{0x40}}));
  h = read_element_header(*cut);
  auto failed = walk_children(*cut, h->size,
                              [](const ElementHeader&) -> Result<Visit> { return Visit::Skip; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), PgsError::invalid_vint());
}

}  // namespace
}  // namespace capsift::ebml
