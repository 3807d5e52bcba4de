/*
 * Checks how frame counts are read from a Matroska Tags element. parse_tags_frame_counts takes a
 * reader, an offset and the UIDs of the PGS tracks, and yields a map from UID to count.
 * parse_frame_count turns one TagString into a number. The helpers build Tags, Tag, Targets and
 * SimpleTag elements with the synth EBML builders and feed them to the parser through an in-memory
 * BytesReader. The cases fix which names, UIDs and values count, which later entries replace
 * earlier ones, and which damage is an error rather than an empty result.
 */
#include "mkv/tags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebml/ids.hpp"
#include "support/bytes_reader.hpp"
#include "synth/ebml.hpp"

namespace capsift::mkv {
namespace {

namespace b = synth::ebml;
namespace ids = ebml::id;
using b::Bytes;
using test::BytesReader;

constexpr std::uint64_t kEng = 0x1111;
constexpr std::uint64_t kGer = 0x2222;
constexpr std::uint64_t kVideo = 0x3333;
// Only these two UIDs are passed to the parser as PGS tracks. kVideo stays outside the list, so a
// count targeted at it is dropped.
const std::vector<std::uint64_t> kPgsUids = {kEng, kGer};

// Puts the TargetTypeValue first, then one TagTrackUid per uid in order, so one Tag can name
// several tracks. An empty list leaves a Targets holding only the type value.
Bytes targets(std::initializer_list<std::uint64_t> uids) {
  Bytes children = b::uint(0x68CA, 50);  // TargetTypeValue: skipped
  for (std::uint64_t uid : uids) {
    const Bytes e = b::uint(ids::kTagTrackUid, uid);
    children.insert(children.end(), e.begin(), e.end());
  }
  return b::binary(ids::kTargets, children);
}

// The unsigned child between TagName and TagString checks that the parser steps over children it
// does not use, since the counts still come out.
Bytes simple(std::string_view name, std::string_view value) {
  return b::element(ids::kSimpleTag, {b::string(ids::kTagName, name), b::uint(0x447B, 0),
                                      b::string(ids::kTagString, value)});
}

Bytes tag(std::initializer_list<Bytes> children) {
  return b::element(ids::kTag, children);
}

// The empty element ahead of the Tags fills bytes 0 and 1, so offset 2 is where Tags begins.
// Reading from byte 0 instead would meet the wrong element.
Result<FrameCounts> counts_of(std::initializer_list<Bytes> tags) {
  BytesReader r(b::concat({b::element(0xEC, {}), b::element(ids::kTags, tags)}));
  return parse_tags_frame_counts(*r, 2, kPgsUids);
}

TEST(ParseTagsFrameCounts, Counts) {
  struct Case {
    const char* what;
    Bytes tag;
    FrameCounts expected;
  };
  const std::vector<Case> cases = {
      {"one tag for two tracks, blanks around the number",
       tag({targets({kEng, kGer}), simple("NUMBER_OF_FRAMES", " \t42 \n")}),
       {{kEng, 42}, {kGer, 42}}},
      {"lower-case name", tag({targets({kEng}), simple("number_of_frames", "42")}), {}},
      {"name with a trailing blank", tag({targets({kEng}), simple("NUMBER_OF_FRAMES ", "42")}), {}},
      {"a video track's uid", tag({targets({kVideo}), simple("NUMBER_OF_FRAMES", "599")}), {}},
      {"uid 0", tag({targets({0}), simple("NUMBER_OF_FRAMES", "5")}), {}},
      {"no targets", tag({simple("NUMBER_OF_FRAMES", "5")}), {}},
      {"the last count of a tag wins, other names do not clear it",
       tag({targets({kGer}), simple("NUMBER_OF_FRAMES", "10"), simple("NUMBER_OF_FRAMES", "12"),
            simple("NUMBER_OF_BYTES", "208846")}),
       {{kGer, 12}}},
      {"a bad value leaves the earlier count",
       tag({targets({kGer}), simple("NUMBER_OF_FRAMES", "10"), simple("NUMBER_OF_FRAMES", "x")}),
       {{kGer, 10}}},
      {"targets after the simple tags still count",
       tag({simple("NUMBER_OF_FRAMES", "+7"), targets({kEng})}),
       {{kEng, 7}}},
      {"a nested SimpleTag is not looked at",
       tag({targets({kEng}), b::element(ids::kSimpleTag, {b::string(ids::kTagName, "X"),
                                                          simple("NUMBER_OF_FRAMES", "3")})}),
       {}},
      {"a SimpleTag without TagString",
       tag({targets({kEng}),
            b::element(ids::kSimpleTag, {b::string(ids::kTagName, "NUMBER_OF_FRAMES")})}),
       {}},
  };
  // Expected maps compare whole, so a rejected case must give no key at all for the UID, not a
  // zero count.
  for (const auto& c : cases) {
    auto counts = counts_of({c.tag});
    ASSERT_TRUE(counts) << c.what;
    EXPECT_EQ(*counts, c.expected) << c.what;
  }
}

// Across Tags elements a later Tag overwrites only the UIDs it names. Here kGer goes from 1 to 2
// while kEng keeps 1.
TEST(ParseTagsFrameCounts, LaterTagsReplaceEarlierOnes) {
  auto counts = counts_of({tag({targets({kEng, kGer}), simple("NUMBER_OF_FRAMES", "1")}),
                           b::uint(0xEC, 0),  // not a Tag: skipped
                           tag({targets({kGer}), simple("NUMBER_OF_FRAMES", "2")})});
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (FrameCounts{{kEng, 1}, {kGer, 2}}));
}

// Accepted: one optional plus, blanks around the digits including Unicode spaces, and leading
// zeros, up to UINT64_MAX. One past that overflows to nullopt, as do signs other than a single
// plus, fractions, inner blanks, hex and empty or blank text.
TEST(ParseFrameCount, Values) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"42", 42},
      {"+7", 7},
      {" 42 ", 42},
      {"\xC2\xA0"
       "42\xE3\x80\x80",
       42},  // no-break space and ideographic space
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-5", std::nullopt},
      {"4.2", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"++1", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_frame_count(text), expected) << text;
}

TEST(ParseTagsFrameCounts, NotTagsAndDamage) {
  // An offset that holds something else gives no counts and no error.
  BytesReader other(b::element(ids::kCues, {}));
  // Offset 0 holds a Cues element, which the parser reports as no counts rather than as an error.
  auto none = parse_tags_frame_counts(*other, 0, kPgsUids);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Damage inside the Tags is an error (the metadata pass then uses no counts).
  struct Case {
    Bytes file;
    std::string error;
  };
  // Each damaged file must give exactly its error text: a Tags whose declared size of 30 outruns
  // the bytes present, a TagTrackUid of 9 bytes, and a TagString cut off inside a UTF-8 sequence.
  const std::vector<Case> cases = {
      {b::concat({b::id(ids::kTags), b::size(30), tag({targets({kEng})})}), "malformed EBML VINT"},
      {b::element(ids::kTags,
                  {tag({b::element(ids::kTargets, {b::binary(ids::kTagTrackUid, Bytes(9, 1))})})}),
       "invalid MKV: unsigned integer element 0x63C5 is wider than 8 bytes"},
      {b::element(ids::kTags,
                  {tag({b::element(ids::kSimpleTag, {b::binary(ids::kTagString, {0xE2, 0x82})})})}),
       "I/O error: incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& c : cases) {
    BytesReader r(c.file);
    auto counts = parse_tags_frame_counts(*r, 0, kPgsUids);
    ASSERT_FALSE(counts);
    EXPECT_EQ(counts.error().to_string(), c.error);
  }
}

}  // namespace
}  // namespace capsift::mkv
