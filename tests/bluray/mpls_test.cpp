/*
 * Checks parse_playlist against playlist files from the synth::mpls builder: a full read of items,
 * PG stream entries and marks, then damaged, cut and oversized files that must each fail with one
 * exact message. The damage table patches fixed byte offsets worked out for the file the builder
 * writes from sample_items() with no marks, so those constants follow the builder's layout. Each
 * damage case starts from a freshly built file, applies one change and compares the whole error
 * string. The limit tests build files with counts at and one past each cap.
 */
#include "bluray/mpls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/limits.hpp"
#include "synth/mpls.hpp"

namespace capsift::bluray {
namespace {

using namespace synth::mpls;

// Two clips, the second multi-angle, with PG entries of every entry type
// and coding type, listed out of PID order.
std::vector<Item> sample_items() {
  // Entries given no entry type or coding type come back as entry type 1 and coding type 0x90, as
  // the expected vectors below show; 0x91 here is kept as given.
  const Item first("00001", 45'000, 90'000 * 5,
                   {{0x1201, "fra"}, {0x1200, "eng"}, {0x1202, "deu", 0x91}});
  // The last language is 'e' followed by two NULs; the parser is expected to return it as "e".
  Item second("00002", 900, 1800,
              {{0x1203, "jpn", 0x92},
               {0x1204, "spa", 0x90, 2},
               {0x1205, "ita", 0x90, 3},
               {0x1206, std::string("e\0\0", 3)}});
  // With angles set to 3 the parser reports multi_angle true and angle_count 3; the first item,
  // which sets neither, reads back as one angle and connection condition 1.
  second.connection_condition = 5;
  second.angles = 3;
  second.video = 0;
  second.audio = 3;
  return {first, second};
}

TEST(MplsParse, ReadsItemsStreamsAndMarks) {
  const auto file = playlist(sample_items(), {{1, 0, 45'000}, {2, 1, 1000}}, "0300");
  const auto parsed = parse_playlist(file);
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  EXPECT_EQ(parsed->version, "0300");
  ASSERT_EQ(parsed->items.size(), 2u);
  const PlayItem& a = parsed->items[0];
  EXPECT_EQ(a.clip, "00001");
  EXPECT_EQ(a.in_time, 45'000u);
  EXPECT_EQ(a.out_time, 450'000u);
  EXPECT_EQ(a.connection_condition, 1);
  EXPECT_FALSE(a.multi_angle);
  EXPECT_EQ(a.angle_count, 1);
  const std::vector<PlaylistStream> first_pg = {
      {1, 0x1201, 0x90, "fra"}, {1, 0x1200, 0x90, "eng"}, {1, 0x1202, 0x91, "deu"}};
  EXPECT_EQ(a.pg_streams, first_pg);
  const PlayItem& b = parsed->items[1];
  EXPECT_EQ(b.clip, "00002");
  EXPECT_EQ(b.connection_condition, 5);
  EXPECT_TRUE(b.multi_angle);
  EXPECT_EQ(b.angle_count, 3);
  const std::vector<PlaylistStream> second_pg = {{1, 0x1203, 0x92, "jpn"},
                                                 {2, 0x1204, 0x90, "spa"},
                                                 {3, 0x1205, 0x90, "ita"},
                                                 {1, 0x1206, 0x90, "e"}};
  EXPECT_EQ(b.pg_streams, second_pg);
  // Duration sums OUT minus IN over the items: (450 000 - 45 000) + (1 800 - 900) = 405 900.
  EXPECT_EQ(parsed->duration(), (450'000u - 45'000u) + 900u);
  const std::vector<PlaylistMark> marks = {{1, 0, 45'000}, {2, 1, 1000}};
  EXPECT_EQ(parsed->marks, marks);
}

// Offsets into the file the builder writes for sample_items() with no
// marks: the header addresses, the PlayList's counts, the first PlayItem.
constexpr std::size_t kListAddress = 8;
constexpr std::size_t kMarkAddress = 12;
// 50: the item count field; the PlayList length field sits 6 bytes earlier, at 44, which the
// damage table overwrites.
constexpr std::size_t kItemCount = 44 + 4 + 2;  // header 40, AppInfo 4, PlayList length 4
// 54: the count takes two bytes and two more follow before the first PlayItem's length.
constexpr std::size_t kFirstItem = kItemCount + 4;
// 68: past the item's two-byte length and 12 further bytes, which begin with the five name bytes.
constexpr std::size_t kFirstIn = kFirstItem + 2 + 12;

void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  // Big-endian: 0x7FFFFFFF becomes 7F FF FF FF at b[at]..b[at + 3].
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// The first PlayItem's five name bytes, after its length.
void name_first_clip(Bytes& b, std::string_view name) {
  // Overwrites exactly name.size() bytes; every caller passes five.
  std::copy(name.begin(), name.end(), b.begin() + kFirstItem + 2);
}

// One damage applied to a fresh file and the text expected after "invalid TS: playlist: ".
struct Broken {
  std::string name;
  std::function<void(Bytes&)> damage;
  std::string message;
};

TEST(MplsParse, RefusesBrokenFilesWithOneClearMessage) {
  const std::vector<Broken> cases = {
      {"empty", [](Bytes& b) { b.clear(); }, "not a playlist file"},
      {"wrong magic", [](Bytes& b) { b[0] = 'N'; }, "not a playlist file"},
      {"unknown version", [](Bytes& b) { b[5] = '9'; }, "unknown version \"0900\""},
      {"cut inside the header", [](Bytes& b) { b.resize(19); }, "not a playlist file"},
      {"PlayList address past the end", [](Bytes& b) { set32(b, kListAddress, 0xFFFFFFF0); },
       "PlayList runs past the end of the file"},
      {"PlayList length past the end", [](Bytes& b) { set32(b, kItemCount - 6, 0x7FFFFFFF); },
       "PlayList runs past the end of the file"},
      {"mark address past the end", [](Bytes& b) { set32(b, kMarkAddress, 0x10000000); },
       "PlayListMark runs past the end of the file"},
      {"item count past the items",
       [](Bytes& b) {
         // Claims 3 items where 2 exist; the index in the message is zero-based, so the missing
         // third is "PlayItem 2".
         b[kItemCount] = 0;
         b[kItemCount + 1] = 3;
       },
       "PlayItem 2 runs past the end of the PlayList"},
      {"item length past the PlayList",
       [](Bytes& b) {
         // An item length of 65 535 cannot fit inside this PlayList.
         b[kFirstItem] = 0xFF;
         b[kFirstItem + 1] = 0xFF;
       },
       "PlayItem 0 runs past the end of the PlayList"},
      {"OUT before IN", [](Bytes& b) { set32(b, kFirstIn, 0xFFFFFF00); },
       "PlayItem 0 ends before it begins"},
      // A clip name goes into a path: only the disc's five-digit numbering.
      {"a clip name that climbs out of the disc", [](Bytes& b) { name_first_clip(b, "../.."); },
       "PlayItem 0: clip name \"../..\" is not five digits"},
      {"an absolute clip name", [](Bytes& b) { name_first_clip(b, "/etc/"); },
       "PlayItem 0: clip name \"/etc/\" is not five digits"},
      {"a clip name with a NUL", [](Bytes& b) { name_first_clip(b, std::string("0001\0", 5)); },
       "PlayItem 0: clip name \"0001\\x00\" is not five digits"},
      {"a clip name with a letter", [](Bytes& b) { name_first_clip(b, "0000A"); },
       "PlayItem 0: clip name \"0000A\" is not five digits"},
      {"truncated at the end", [](Bytes& b) { b.pop_back(); },
       "PlayListMark runs past the end of the file"},
      {"too large", [](Bytes& b) { b.resize(kMaxMplsFileSize + 1, 0); }, "file too large"},
  };
  // A new file for each case, so no damage leaks into the next.
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = playlist(sample_items());
    c.damage(file);
    const auto parsed = parse_playlist(file);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().to_string(), "invalid TS: playlist: " + c.message);
  }
}

TEST(MplsParse, EveryTruncationIsAnErrorNeverAPartialPlaylist) {
  const Bytes file = playlist(sample_items(), {{1, 0, 45'000}});
  // Every proper prefix, including the empty one, must fail rather than yield a partial result.
  for (std::size_t size = 0; size < file.size(); ++size) {
    const auto parsed = parse_playlist(std::span(file).first(size));
    EXPECT_FALSE(parsed) << "cut at " << size;
  }
  // The uncut file parses, so the failures above come from the cut alone.
  EXPECT_TRUE(parse_playlist(file));
}

TEST(MplsParse, StreamTableEntriesCutShortAreErrors) {
  // A PG entry whose attribute length runs past the table's end.
  const Item item("00001", 0, 90'000, {{0x1200, "eng"}});
  Bytes file = playlist({item});
  // After the item's length, its 32 fixed bytes (no angles).
  const std::size_t stn_length_at = kFirstItem + 2 + 32;
  // Three bytes short, the table ends inside the last PG entry's attributes.
  file[stn_length_at + 1] = static_cast<std::uint8_t>(file[stn_length_at + 1] - 3);
  const auto parsed = parse_playlist(file);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().to_string(),
            "invalid TS: playlist: PlayItem 0: stream table entry runs past its end");
}

struct AtLimit {
  std::string name;
  std::size_t count;
  bool ok;
  std::string message;
};

TEST(MplsParse, CountLimitsHoldAtTheLimitAndRefuseOnePast) {
  // The item message is built from the constant; the stream and mark messages below hard-code
  // 33/32 and 4097/4096, so they assume those caps.
  const std::string items_past = std::to_string(kMaxPlayItems + 1) + " PlayItems (at most " +
                                 std::to_string(kMaxPlayItems) + ")";
  const std::vector<AtLimit> item_cases = {
      {"items at the limit", kMaxPlayItems, true, ""},
      {"items one past", kMaxPlayItems + 1, false, items_past}};
  for (const AtLimit& c : item_cases) {
    SCOPED_TRACE(c.name);
    // Identical items are accepted; only their number is under test.
    const std::vector<Item> items(c.count, Item("00001", 0, 10));
    const auto parsed = parse_playlist(playlist(items));
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(parsed->items.size(), c.count);
    }
    if (!c.ok) {
      // message() carries no "invalid TS: " prefix, unlike to_string() in the tests above.
      EXPECT_EQ(parsed.error().message(), "playlist: " + c.message);
    }
  }

  const std::vector<AtLimit> stream_cases = {
      {"PG streams at the limit", kMaxPlaylistPgStreams, true, ""},
      {"PG streams one past", kMaxPlaylistPgStreams + 1, false,
       "PlayItem 0: stream table lists 33 PG streams (at most 32)"}};
  for (const AtLimit& c : stream_cases) {
    SCOPED_TRACE(c.name);
    Item item("00001", 0, 10);
    for (std::size_t i = 0; i < c.count; ++i) {
      // Distinct PIDs 0x1200, 0x1201, ... for each entry.
      item.pg.push_back({static_cast<std::uint16_t>(0x1200 + i), "eng"});
    }
    const auto parsed = parse_playlist(playlist({item}));
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(parsed->items[0].pg_streams.size(), c.count);
    }
    if (!c.ok) {
      EXPECT_EQ(parsed.error().message(), "playlist: " + c.message);
    }
  }

  const std::vector<AtLimit> mark_cases = {
      {"marks at the limit", kMaxPlaylistMarks, true, ""},
      {"marks one past", kMaxPlaylistMarks + 1, false, "4097 marks (at most 4096)"}};
  for (const AtLimit& c : mark_cases) {
    SCOPED_TRACE(c.name);
    // Identical marks; at the cap they are all kept.
    const std::vector<Mark> marks(c.count, Mark{1, 0, 0});
    const auto parsed = parse_playlist(playlist({Item("00001", 0, 10)}, marks));
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(parsed->marks.size(), c.count);
    }
    if (!c.ok) {
      EXPECT_EQ(parsed.error().message(), "playlist: " + c.message);
    }
  }
}

// Together with the "too large" case, which adds one byte and fails, this pins the size cap
// exactly at kMaxMplsFileSize.
TEST(MplsParse, FileSizeLimitHoldsAtTheLimit) {
  Bytes file = playlist({Item("00001", 0, 10)});
  file.resize(kMaxMplsFileSize, 0);  // padding after the marks is not read
  EXPECT_TRUE(parse_playlist(file));
}

}  // namespace
}  // namespace capsift::bluray
