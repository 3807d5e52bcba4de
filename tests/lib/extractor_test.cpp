#include "capsift/extractor.hpp"

#include <gtest/gtest.h>

#include <ranges>

#include "support/temp_file.hpp"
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
using test::TempFile;

static_assert(std::ranges::input_range<Extractor>);

// Display sets at the given PTS values, in that order.
Bytes sup_at(std::initializer_list<std::uint32_t> pts) {
  Bytes file;
  for (auto p : pts) append(file, synth::sup_display_set(p));
  return file;
}

Extractor open(const TempFile& f) {
  auto ex = Extractor::open(f.path());
  EXPECT_TRUE(ex.has_value()) << ex.error().to_string();
  return std::move(*ex);
}

std::vector<std::uint64_t> pts_of(Extractor& ex) {
  std::vector<std::uint64_t> out;
  for (auto& item : ex) {
    EXPECT_TRUE(item.has_value());
    if (item) out.push_back(item->display_set.pts);
  }
  return out;
}

TEST(Extractor, OpenSupFile) {
  const Bytes file = sup_at({90'000, 180'000});
  TempFile f(file);
  auto ex = open(f);
  EXPECT_EQ(ex.format(), ContainerFormat::Sup);
  ASSERT_EQ(ex.tracks().size(), 1u);
  EXPECT_EQ(ex.tracks()[0], sup_track());
  EXPECT_EQ(ex.stats(), (IoStats{file.size(), 0}));
  EXPECT_EQ(pts_of(ex), (std::vector<std::uint64_t>{90'000, 180'000}));
  // Detection's 5 bytes count too.
  EXPECT_EQ(ex.stats().bytes_read, file.size() + 5);
  EXPECT_EQ(ex.history().size(), 2u);
}

TEST(Extractor, OpenErrors) {
  TempFile tiny(Bytes{1, 2, 3, 4});
  TempFile unknown(Bytes(64, 'x'));
  TempFile mkv(Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x80, 0x00});
  struct Case {
    std::filesystem::path path;
    const char* text;
  };
  const Case cases[] = {
      {"/nonexistent/in.sup", "I/O error: No such file or directory (os error 2)"},
      {tiny.path(), "I/O error: failed to fill whole buffer"},
      {unknown.path(), "unknown container format"},
      {mkv.path(), "invalid EBML: missing DocType"},  // an empty EBML header
  };
  for (const auto& c : cases) {
    auto ex = Extractor::open(c.path);
    ASSERT_FALSE(ex.has_value()) << c.text;
    EXPECT_EQ(ex.error().to_string(), c.text);
  }
}

TEST(Extractor, TrackFilterOnSup) {
  TempFile f(sup_at({900, 1800}));
  const std::uint32_t five[] = {5};
  auto none = open(f).with_track_filter(five);
  EXPECT_TRUE(none.tracks().empty());
  EXPECT_TRUE(pts_of(none).empty());

  const std::uint32_t zero_and_five[] = {5, 0};
  auto all = open(f).with_track_filter(zero_and_five);
  EXPECT_EQ(all.tracks().size(), 1u);
  EXPECT_EQ(pts_of(all).size(), 2u);

  // A range set before the filter is dropped by the re-open.
  auto ranged = open(f).with_time_range(0.0, 5.0).with_track_filter(zero_and_five);
  EXPECT_FALSE(ranged.end_ms().has_value());
  EXPECT_EQ(pts_of(ranged).size(), 2u);

  EXPECT_EQ(open(f).with_mkv_strategy(MkvStrategy::Sequential).mkv_strategy(), MkvStrategy::Auto);
}

TEST(Extractor, TimeRangeBounds) {
  // 4500.0 ms, 5000.0 ms, 5000.011 ms (450 001 ticks), then an earlier one.
  TempFile f(sup_at({405'000, 450'000, 450'001, 90'000}));
  auto to_end = open(f).with_time_range(std::nullopt, 5000.0);
  EXPECT_EQ(pts_of(to_end), (std::vector<std::uint64_t>{405'000, 450'000}));

  auto from = open(f).with_time_range(4600.0, std::nullopt);
  EXPECT_EQ(pts_of(from), (std::vector<std::uint64_t>{450'000, 450'001}));
  EXPECT_EQ(from.history().size(), 2u);
  EXPECT_EQ(from.history()[0].display_set.pts, 450'000u);

  auto unchanged = open(f).with_time_range(0.0, 5000.0).with_time_range(std::nullopt, std::nullopt);
  EXPECT_EQ(unchanged.end_ms(), 5000.0);
  auto replaced = open(f).with_time_range(0.0, 5000.0).with_time_range(1000.0, std::nullopt);
  EXPECT_EQ(replaced.start_ms(), 1000.0);
  EXPECT_FALSE(replaced.end_ms().has_value());
  EXPECT_EQ(pts_of(replaced).size(), 4u);
}

TEST(Extractor, ErrorIsTheLastItem) {
  Bytes file = sup_at({900});
  append(file, Bytes{'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0x16, 0, 0});
  append(file, sup_at({1800}));
  TempFile f(file);
  auto ex = open(f);
  auto first = ex.next();
  ASSERT_TRUE(first && *first);
  auto second = ex.next();
  ASSERT_TRUE(second && !*second);
  EXPECT_EQ(second->error().to_string(), "invalid PGS: expected PG magic (0x5047), got 0x5859");
  EXPECT_FALSE(ex.next().has_value());
  EXPECT_FALSE(ex.next().has_value());

  auto grouped = open(f).collect_by_track();
  ASSERT_FALSE(grouped.has_value());
  EXPECT_EQ(grouped.error(), second->error());
}

TEST(Extractor, HistoryCanBeTurnedOff) {
  TempFile f(sup_at({900, 1800}));
  auto ex = open(f);
  ASSERT_TRUE(ex.next());
  EXPECT_EQ(ex.history().size(), 1u);
  ex = std::move(ex).with_history(false);
  EXPECT_TRUE(ex.history().empty());
  ASSERT_TRUE(ex.next());
  EXPECT_TRUE(ex.history().empty());
}

TEST(Extractor, CollectByTrack) {
  TempFile f(sup_at({900, 1800, 2700}));
  auto grouped = open(f).with_time_range(15.0, std::nullopt).collect_by_track();
  ASSERT_TRUE(grouped.has_value());
  ASSERT_EQ(grouped->size(), 1u);
  EXPECT_EQ((*grouped)[0].track.track_id, 0u);
  ASSERT_EQ((*grouped)[0].display_sets.size(), 2u);
  EXPECT_EQ((*grouped)[0].display_sets[0].pts, 1800u);

  auto empty = open(f).with_time_range(100.0, std::nullopt).collect_by_track();
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace capsift
