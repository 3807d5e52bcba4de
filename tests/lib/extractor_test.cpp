/*
 * Drives Extractor end to end on in-memory SUP data built from synthetic display sets. It covers
 * opening and its failures, selection by track and by time range, how a read error ends the stream
 * of items, and grouping by track. Each test opens through a helper that expects success, drains
 * the extractor as an input range and compares PTS values, which run at 90 ticks per millisecond.
 */
#include "capsift/extractor.hpp"

#include <gtest/gtest.h>

#include <ranges>

#include "synth/pgs.hpp"

namespace capsift {
namespace {

PgsTrackInfo sup_track() {
  PgsTrackInfo info;
  info.container = ContainerFormat::Sup;
  return info;
}

using synth::append;
using synth::Bytes;

// This lets the range-for in pts_of drain an Extractor directly.
static_assert(std::ranges::input_range<Extractor>);

// Display sets at the given PTS values, in that order.
Bytes sup_at(std::initializer_list<std::uint32_t> pts) {
  Bytes file;
  for (auto p : pts) append(file, synth::sup_display_set(p));
  return file;
}

Extractor open(const std::shared_ptr<const ByteSource>& source,
               const ExtractOptions& options = {}) {
  auto ex = Extractor::open(source, options);
  EXPECT_TRUE(ex.has_value()) << ex.error().to_string();
  return std::move(*ex);
}

// Failed items are reported as test failures and left out, so the result holds only the PTS of
// sets that were read.
std::vector<std::uint64_t> pts_of(Extractor& ex) {
  std::vector<std::uint64_t> out;
  for (auto& item : ex) {
    EXPECT_TRUE(item.has_value());
    if (item) out.push_back(item->display_set.pts);
  }
  return out;
}

TEST(Extractor, OpenSupFile) {
  // 90'000 and 180'000 ticks are 1000 ms and 2000 ms.
  const Bytes file = sup_at({90'000, 180'000});
  const auto f = memory_source(file);
  auto ex = open(f);
  EXPECT_EQ(ex.format(), ContainerFormat::Sup);
  ASSERT_EQ(ex.tracks().size(), 1u);
  EXPECT_EQ(ex.tracks()[0], sup_track());
  EXPECT_EQ(ex.stats(), (IoStats{file.size(), 0}));
  EXPECT_EQ(pts_of(ex), (std::vector<std::uint64_t>{90'000, 180'000}));
  // Detection's 5 bytes count too.
  EXPECT_EQ(ex.stats().bytes_read, file.size() + 5);
}

TEST(Extractor, OpenErrors) {
  // Four bytes are fewer than the five that detection reads, so opening fails with an end-of-file
  // I/O error before any format is checked.
  const auto tiny = memory_source(Bytes{1, 2, 3, 4});
  const auto unknown = memory_source(Bytes(64, 'x'));
  const auto mkv = memory_source(Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x80, 0x00});
  ExtractOptions playlist;
  // A playlist needs a path, so a memory source is refused even though it holds valid SUP data.
  playlist.playlist = 800;
  struct Case {
    std::shared_ptr<const ByteSource> source;
    ExtractOptions options;
    const char* text;
  };
  const Case cases[] = {
      {tiny, {}, "I/O error: failed to fill whole buffer"},
      {unknown, {}, "unknown container format"},
      {mkv, {}, "invalid EBML: missing DocType"},  // an empty EBML header
      {nullptr, {}, "I/O error: no byte source to read"},
      // A title's clips are files found by path.
      {memory_source(sup_at({900})), playlist,
       "invalid TS: playlist: a playlist or disc folder is opened by its path, not from a byte "
       "source"},
  };
  for (const auto& c : cases) {
    auto ex = Extractor::open(c.source, c.options);
    ASSERT_FALSE(ex.has_value()) << c.text;
    EXPECT_EQ(ex.error().to_string(), c.text);
  }
  // Opening by path reports the OS error for a missing file.
  auto missing = Extractor::open("/nonexistent/in.sup");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "I/O error: No such file or directory (os error 2)");
}

ExtractOptions only(std::vector<std::uint32_t> tracks) {
  ExtractOptions options;
  options.tracks = std::move(tracks);
  return options;
}

ExtractOptions between(std::optional<double> start_ms, std::optional<double> end_ms) {
  ExtractOptions options;
  options.start_ms = start_ms;
  options.end_ms = end_ms;
  return options;
}

TEST(Extractor, TrackSelectionOnSup) {
  const auto f = memory_source(sup_at({900, 1800}));
  // The SUP file's only track has id 0, so asking for id 5 alone selects nothing. This raises no
  // error and yields no items.
  auto none = open(f, only({5}));
  EXPECT_TRUE(none.tracks().empty());
  EXPECT_EQ(none.file_tracks(), std::vector{sup_track()});  // what -t can be checked against
  EXPECT_TRUE(pts_of(none).empty());

  // An unknown id next to a valid one is ignored.
  auto all = open(f, only({5, 0}));
  EXPECT_EQ(all.tracks().size(), 1u);
  EXPECT_EQ(pts_of(all).size(), 2u);

  // Tracks and range apply together; the Matroska strategy is ignored.
  ExtractOptions both = between(0.0, 15.0);
  both.tracks = {0};
  both.strategy = MkvStrategy::Sequential;
  // At 90 ticks per ms the sets sit at 10 ms and 20 ms, so an end of 15 ms keeps only the first.
  auto ranged = open(f, both);
  EXPECT_EQ(ranged.options().end_ms, 15.0);
  EXPECT_EQ(pts_of(ranged), (std::vector<std::uint64_t>{900}));
}

TEST(Extractor, TimeRangeBounds) {
  // 4500.0 ms, 5000.0 ms, 5000.011 ms (450 001 ticks), then an earlier one.
  const auto f = memory_source(sup_at({405'000, 450'000, 450'001, 90'000}));
  // The end bound is inclusive: 450'000, at exactly 5000 ms, stays and 450'001 is dropped. The
  // later 1000 ms set is not returned either, so passing the end stops the reading rather than
  // filtering.
  auto to_end = open(f, between(std::nullopt, 5000.0));
  EXPECT_EQ(pts_of(to_end), (std::vector<std::uint64_t>{405'000, 450'000}));

  // A start bound only filters: the 4500 ms set and the trailing 1000 ms set fall out while
  // reading goes on.
  auto from = open(f, between(4600.0, std::nullopt));
  EXPECT_EQ(pts_of(from), (std::vector<std::uint64_t>{450'000, 450'001}));

  auto from_start = open(f, between(1000.0, std::nullopt));
  // The 90'000 set falls exactly on the 1000 ms start and is kept, so the start is inclusive too.
  EXPECT_EQ(pts_of(from_start).size(), 4u);
}

TEST(Extractor, ErrorIsTheLastItem) {
  Bytes file = sup_at({900});
  // 'X' and 'Y' stand where the PG magic belongs, and the set after them is never reached.
  append(file, Bytes{'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0x16, 0, 0});
  append(file, sup_at({1800}));
  const auto f = memory_source(file);
  auto ex = open(f);
  auto first = ex.next();
  ASSERT_TRUE(first && *first);
  auto second = ex.next();
  ASSERT_TRUE(second && !*second);
  EXPECT_EQ(second->error().to_string(), "invalid PGS: expected PG magic (0x5047), got 0x5859");
  // Once the error has been handed out, the extractor stays ended.
  EXPECT_FALSE(ex.next().has_value());
  EXPECT_FALSE(ex.next().has_value());

  // Grouping returns that same error instead of the sets read before it.
  auto grouped = open(f).collect_by_track();
  ASSERT_FALSE(grouped.has_value());
  EXPECT_EQ(grouped.error(), second->error());
}

TEST(Extractor, CollectByTrack) {
  const auto f = memory_source(sup_at({900, 1800, 2700}));
  // A 15 ms start drops the 10 ms set, leaving the sets at 1800 and 2700 under track 0.
  auto grouped = open(f, between(15.0, std::nullopt)).collect_by_track();
  ASSERT_TRUE(grouped.has_value());
  ASSERT_EQ(grouped->size(), 1u);
  EXPECT_EQ((*grouped)[0].track.track_id, 0u);
  ASSERT_EQ((*grouped)[0].display_sets.size(), 2u);
  EXPECT_EQ((*grouped)[0].display_sets[0].pts, 1800u);

  // With every set before 100 ms, the result is an empty list rather than an error.
  auto empty = open(f, between(100.0, std::nullopt)).collect_by_track();
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace capsift
