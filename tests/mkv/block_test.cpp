// Blocks and Clusters on hand-built bytes: times, access modes, cue-point
// reads, decompression and the malformed inputs a hostile file can hold.
#include "mkv/block.hpp"

#include <gtest/gtest.h>

#include "mkv/cluster.hpp"
#include "support/bytes_reader.hpp"
#include "synth/mkv.hpp"
#include "synth/zlib.hpp"

namespace capsift::mkv {
namespace {

using synth::zlib_of;
using synth::ebml::Bytes;
using test::BytesReader;
namespace tm = synth::mkv;
namespace eb = synth::ebml;

const std::uint64_t kPgs[] = {3};

// The data of a Cluster (what follows its header).
Bytes cluster_data(std::initializer_list<Bytes> children) {
  return eb::concat(children);
}

__extension__ using U128 = unsigned __int128;
constexpr U128 kBig = U128{1} << 125;

TEST(BlockPts, ConvertsTicksExactly) {
  struct Case {
    std::int64_t timestamp;
    std::uint64_t scale;
    std::uint64_t pts;
  };
  for (const Case& c :
       {Case{995, 1'000'000, 89'550}, Case{-20, 1'000'000, 0}, Case{7, 100'000, 63}, Case{1, 1, 0},
        Case{11'112, 1, 1},
        // 2^62 x 2^63 x 9 does not fit in 128 bits; the rule's
        // result, 2^125 x 9 / 100 000 taken modulo 2^64, does.
        Case{std::int64_t{1} << 62, std::uint64_t{1} << 63,
             static_cast<std::uint64_t>(kBig / 100'000 * 9 + kBig % 100'000 * 9 / 100'000)}}) {
    EXPECT_EQ(block_pts(c.timestamp, c.scale), c.pts) << c.timestamp << " x " << c.scale;
  }
}

TEST(ScanCluster, TimesBlocksAndPassesOverOtherTracks) {
  const Bytes data = cluster_data({
      tm::block_element({3, 7, {0x01}}),  // before the Timestamp: timed from 0
      eb::uint(0xE7, 1000), tm::block_element({1, 0, Bytes(300, 0xEE)}),  // video, passed over
      tm::block_element({3, -5, {0x02, 0x03}}),
      tm::block_element({3, 20, {0x04}, true}),  // Block in a BlockGroup
      eb::binary(0xEC, Bytes(10)),               // Void
  });
  for (const bool sequential : {false, true}) {
    BytesReader reader(data);
    auto blocks = scan_cluster_inner(*reader, 0, data.size(), kPgs, sequential);
    ASSERT_TRUE(blocks) << blocks.error().to_string();
    const std::vector<PgsBlock> expected = {
        {{0x01}, 3, 7}, {{0x02, 0x03}, 3, 995}, {{0x04}, 3, 1020}};
    EXPECT_EQ(*blocks, expected);
    EXPECT_EQ(reader->position(), data.size());
    // Sequential reading consumes everything; cue-driven reading seeks over
    // the video block's data.
    EXPECT_EQ(reader->bytes_read() == data.size(), sequential);
  }
}

TEST(ScanCluster, MalformedBlockSizesAreSkippedWithoutAllocating) {
  // A SimpleBlock of 2 bytes cannot hold its own 4-byte header; the next
  // block is found where the bad one says it ends.
  const Bytes tiny = {0xA3, 0x82, 0x83, 0x00};
  const Bytes data = cluster_data({
      eb::uint(0xE7, 10),
      tiny,  // its header reads on into the next block's first bytes
      tm::block_element({3, 0, {0x09}}),
  });
  BytesReader reader(data);
  auto blocks = scan_cluster_inner(*reader, 0, data.size(), kPgs, false);
  ASSERT_TRUE(blocks) << blocks.error().to_string();
  ASSERT_EQ(blocks->size(), 1u);
  EXPECT_EQ((*blocks)[0].data, Bytes{0x09});

  // A wanted block that claims a petabyte: skipped, the scan ends quietly.
  Bytes huge = eb::concat({eb::uint(0xE7, 10), eb::id(0xA3), eb::size(std::uint64_t{1} << 50, 8),
                           Bytes{0x83, 0x00, 0x00, 0x80, 0x16}});
  BytesReader huge_reader(huge);
  auto none = scan_cluster_inner(*huge_reader, 0, huge.size(), kPgs, false);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// A Cluster element at offset 0 followed by `blocks`, and the offsets of
// each block element inside its data.
struct ClusterFile {
  Bytes bytes;
  std::uint64_t data_start = 0;
};
ClusterFile one_cluster(std::initializer_list<tm::Block> blocks) {
  Bytes data = eb::uint(0xE7, 500);
  for (const auto& b : blocks) data = eb::concat({data, tm::block_element(b)});
  const Bytes head = eb::concat({eb::id(0x1F43B675), eb::size(data.size(), 8)});
  return {eb::concat({head, data}), head.size()};
}

TEST(CuePoint, RelativePositionReadsOneBlockWithTheCueTime) {
  const auto file = one_cluster({{4, 0, {0x01}}, {3, 9, {0x02}}});
  BytesReader reader(file.bytes);
  ClusterMemo memo;
  const std::uint64_t first_block = 4;  // after the 4-byte Timestamp element
  const std::uint64_t second_block = first_block + tm::block_element({4, 0, {0x01}}).size();
  auto other = extract_blocks_for_cue_point(*reader, {600, 4, 0, first_block}, kPgs, memo);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());  // a block of another track
  auto mine = extract_blocks_for_cue_point(*reader, {600, 3, 0, second_block}, kPgs, memo);
  ASSERT_TRUE(mine);
  EXPECT_EQ(*mine, (std::vector<PgsBlock>{{{0x02}, 3, 600}}));
  EXPECT_EQ(memo.cluster_data_starts.at(0), file.data_start);
}

TEST(CuePoint, HostilePositionsEndInNothingOrAnError) {
  const auto file = one_cluster({{3, 0, {0x01}}, {3, 40, {0x02}}});
  BytesReader reader(file.bytes);
  ClusterMemo memo;
  // A thousand cue points naming the same block yield it once; the same for
  // whole-Cluster cue points.
  std::size_t found = 0;
  for (int i = 0; i < 1000; ++i) {
    auto blocks = extract_blocks_for_cue_point(*reader, {0, 3, 0, 4}, kPgs, memo);
    ASSERT_TRUE(blocks);
    found += blocks->size();
    auto whole = extract_blocks_for_cue_point(*reader, {0, 3, 0, std::nullopt}, kPgs, memo);
    ASSERT_TRUE(whole);
    found += whole->size();
  }
  EXPECT_EQ(found, 1u + 2u);

  for (const PgsCuePoint& cue : {
           PgsCuePoint{0, 3, 0, 5},                         // into the middle of a block
           PgsCuePoint{0, 3, 0, 1'000'000},                 // past the end of the file
           PgsCuePoint{0, 3, 0, UINT64_MAX},                // overflowing
           PgsCuePoint{0, 3, 12, std::nullopt},             // not a Cluster
           PgsCuePoint{0, 3, 1'000'000, std::nullopt},      // Cluster past the end
           PgsCuePoint{0, 3, 1'000'000, std::uint64_t{4}},  // the same, by relative position
       }) {
    ClusterMemo fresh;
    auto blocks = extract_blocks_for_cue_point(*reader, cue, kPgs, fresh);
    if (blocks) {
      EXPECT_LE(blocks->size(), 1u);
    }
  }
}

TEST(BlockLimit, FramesUpToTheLimitAreReadLargerOnesPassedOver) {
  // A frame of exactly kMaxBlockSize bytes is read by the Cluster scan and
  // by a cue read; one byte more is dropped by both, and the scan goes on to
  // the next block.
  for (const std::size_t size : {kMaxBlockSize, kMaxBlockSize + 1}) {
    const auto file = one_cluster({{3, 0, Bytes(size, 0x5A)}, {3, 1, {0x07}}});
    const bool fits = size == kMaxBlockSize;
    BytesReader reader(file.bytes);
    ASSERT_TRUE(reader->seek_to(file.data_start));
    auto blocks = scan_cluster_inner(*reader, file.data_start, file.bytes.size() - file.data_start,
                                     kPgs, false);
    ASSERT_TRUE(blocks) << blocks.error().to_string();
    ASSERT_EQ(blocks->size(), fits ? 2u : 1u);
    EXPECT_EQ(blocks->front().data.size(), fits ? size : 1u);

    ClusterMemo memo;
    auto cued = extract_blocks_for_cue_point(*reader, {0, 3, 0, 4}, kPgs, memo);
    ASSERT_TRUE(cued) << cued.error().to_string();
    ASSERT_EQ(cued->size(), fits ? 1u : 0u);
  }
}

TEST(DecodeBlock, UndoesCompressionAndRefusesBadStreams) {
  BlockDecoder decoder;
  const Bytes plain = {0x80, 0x00, 0x00};
  auto same = decode_block_data(decoder, plain, nullptr);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->data(), plain.data());  // no copy

  const auto strip = ContentCompAlgo::header_stripping({0x80, 0x00});
  auto joined = decode_block_data(decoder, Bytes{0x00}, &strip);
  ASSERT_TRUE(joined);
  EXPECT_EQ(Bytes(joined->begin(), joined->end()), plain);

  const auto zlib = ContentCompAlgo::zlib();
  const Bytes text(100'000, 0x42);
  const Bytes packed = zlib_of(text);
  auto inflated = decode_block_data(decoder, packed, &zlib);
  ASSERT_TRUE(inflated);
  EXPECT_EQ(Bytes(inflated->begin(), inflated->end()), text);

  const Bytes truncated(packed.begin(), packed.end() - 6);
  EXPECT_FALSE(decode_block_data(decoder, truncated, &zlib));
  EXPECT_FALSE(decode_block_data(decoder, Bytes{0x12, 0x34, 0x56}, &zlib));
  // A few kilobytes that would inflate past the limit.
  const Bytes bomb = zlib_of(Bytes(kMaxInflatedBlockSize + 1, 0));
  EXPECT_LT(bomb.size(), 64u * 1024);
  auto refused = decode_block_data(decoder, bomb, &zlib);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), PgsError::Kind::InvalidMkv);
  // Exactly at the limit is still a frame; the decoder works on afterwards.
  EXPECT_TRUE(decode_block_data(decoder, zlib_of(Bytes(kMaxInflatedBlockSize, 0)), &zlib));
  auto again = decode_block_data(decoder, packed, &zlib);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), text.size());
}

TEST(DecodeBlock, ZlibFramingIsCheckedAsZlibChecksIt) {
  // The decoder reads the zlib header and checksum itself; every framing
  // zlib refuses is refused, and what zlib accepts is accepted.
  const auto zlib = ContentCompAlgo::zlib();
  const Bytes text = {'P', 'G', 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x80, 0, 0};
  const Bytes good = zlib_of(text);
  const auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes trailing = good;
  trailing.push_back(0xAB);
  // 0x78 0x01 with the window field raised to 2^16 (and the check bits
  // mended); 0x78 0xBB asks for a preset dictionary; 0x7A is method 10.
  const Bytes big_window = [&] {
    Bytes b = with(0, 0x88);
    b[1] = static_cast<std::uint8_t>(31 - (0x88 * 256) % 31);
    return b;
  }();
  struct Case {
    const char* name;
    Bytes data;
    bool inflates;
  };
  const Case cases[] = {
      {"whole stream", good, true},
      {"bytes after the checksum", trailing, true},
      {"wrong check bits", with(1, static_cast<std::uint8_t>(good[1] ^ 1)), false},
      {"preset dictionary", with(1, 0xBB), false},
      {"window above 32 KiB", big_window, false},
      {"not deflate", with(0, 0x7A), false},
      {"wrong checksum", with(good.size() - 1, static_cast<std::uint8_t>(good.back() ^ 1)), false},
      {"checksum cut short", Bytes(good.begin(), good.end() - 1), false},
      {"no checksum", Bytes(good.begin(), good.end() - 4), false},
      {"header only", Bytes(good.begin(), good.begin() + 2), false},
      {"one byte", Bytes{0x78}, false},
  };
  BlockDecoder decoder;
  for (const Case& c : cases) {
    uLongf size = 64;
    Bytes out(size);
    const bool zlib_accepts =
        uncompress(out.data(), &size, c.data.data(), static_cast<uLong>(c.data.size())) == Z_OK;
    EXPECT_EQ(zlib_accepts, c.inflates) << c.name;
    auto got = decode_block_data(decoder, c.data, &zlib);
    EXPECT_EQ(got.has_value(), c.inflates) << c.name;
    if (got) {
      EXPECT_EQ(Bytes(got->begin(), got->end()), text) << c.name;
    }
  }
}

TEST(ProcessBlock, BareAndHeadedSegments) {
  DisplaySetAssembler assembler;
  std::vector<DisplaySet> sets;
  process_pgs_block(tm::bare_display_set(), 90, assembler, sets);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].pts, 90u);
  ASSERT_EQ(sets[0].segments.size(), 2u);
  EXPECT_EQ(sets[0].segments[1].dts, 0u);

  // Headed segments keep their own times; a cut-short second segment drops
  // the rest of the block.
  const Bytes pcs = {0x50, 0x47, 0,    0,    0,    7,    0,    0,    0,    0,    0x16, 0x00,
                     0x0B, 0x07, 0x80, 0x04, 0x38, 0x10, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00};
  const Bytes end = {0x50, 0x47, 0, 0, 0, 7, 0, 0, 0, 0, 0x80, 0x00, 0x00};
  process_pgs_block(eb::concat({pcs, end}), 90, assembler, sets);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1].pts, 7u);
  process_pgs_block(eb::concat({pcs, Bytes(end.begin(), end.begin() + 5)}), 90, assembler, sets);
  EXPECT_EQ(sets.size(), 2u);
}

}  // namespace
}  // namespace capsift::mkv
