// A time range whose start falls inside an epoch begins at that epoch's
// entry point, in every container and on every reading path.
#include "lib/range_entry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "capsift/extractor.hpp"
#include "synth/mkv.hpp"
#include "synth/pgs.hpp"
#include "synth/ts.hpp"

namespace capsift {
namespace {

using synth::Bytes;

constexpr std::uint8_t kEs = 0x80, kAp = 0x40, kNormal = 0x00;

struct Set {
  std::uint32_t ms;
  std::uint8_t state;
};

// The sets of one track, `pad` bytes of object data in each.
Bytes sup_file(const std::vector<Set>& sets, std::size_t pad) {
  Bytes file;
  for (const Set& s : sets) {
    const std::uint32_t pts = s.ms * 90;
    synth::append(file,
                  synth::sup_segment(synth::kPcs, pts,
                                     synth::pcs_payload(s.state, s.state == kNormal ? 0 : 1)));
    synth::append(file, synth::sup_segment(synth::kOds, pts, Bytes(pad, 0xAA)));
    synth::append(file, synth::sup_segment(synth::kEnd, pts, Bytes{}));
  }
  return file;
}

// A bare display set with an ODS of `pad` bytes between its PCS and END.
Bytes mkv_block_data(std::uint8_t state, std::size_t pad) {
  Bytes data = synth::mkv::bare_display_set(0, state);
  const Bytes ods = synth::ts::raw_segment(0x15, Bytes(pad, 0xAA));
  data.insert(data.end() - 3, ods.begin(), ods.end());
  return data;
}

// One Cluster per time of `tracks` (track number, its sets, all at the same
// times), a cue point for every block when `cues`.
Bytes mkv_file(const std::vector<std::pair<std::uint64_t, std::vector<Set>>>& tracks,
               std::size_t pad, bool cues) {
  synth::mkv::File f;
  for (const auto& [number, sets] : tracks) f.tracks.push_back({number, number * 11, {}, {}, {}});
  std::vector<synth::mkv::Cue> points;
  const std::vector<Set>& times = tracks.front().second;
  for (std::size_t i = 0; i < times.size(); ++i) {
    synth::mkv::Cluster cluster{times[i].ms, {}, false};
    for (const auto& [number, sets] : tracks) {
      points.push_back({sets[i].ms, number, i, cluster.blocks.size()});
      cluster.blocks.push_back({number, 0, mkv_block_data(sets[i].state, pad), false});
    }
    f.clusters.push_back(std::move(cluster));
  }
  if (cues) f.cues = std::move(points);
  f.duration = static_cast<double>(times.back().ms + 1000);
  return synth::mkv::build(f);
}

constexpr std::uint16_t kPid = 0x1200;

// Video packets between the display sets stand for the bulk of a movie.
Bytes ts_file(const std::vector<Set>& sets, std::size_t video_packets, bool m2ts) {
  synth::ts::StreamBuilder b({{kPid, ""}});
  for (const Set& s : sets) {
    b.video(std::uint64_t{s.ms} * 90, video_packets);
    b.display_set(kPid, std::uint64_t{s.ms} * 90, 8, s.state);
  }
  b.video(std::uint64_t{sets.back().ms + 1000} * 90);
  return b.bytes(m2ts);
}

enum class Container { Sup, MkvCues, MkvClusters, Ts, M2ts };

const char* name(Container c) {
  switch (c) {
    case Container::Sup:
      return "sup";
    case Container::MkvCues:
      return "mkv with cues";
    case Container::MkvClusters:
      return "mkv without cues";
    case Container::Ts:
      return "ts";
    case Container::M2ts:
      return "m2ts";
  }
  return "";
}

// The file for `sets` in `container`; `bulk` scales how many bytes lie
// between two display sets.
Bytes file_for(Container c, const std::vector<Set>& sets, std::size_t bulk) {
  switch (c) {
    case Container::Sup:
      return sup_file(sets, 8 + bulk);
    case Container::MkvCues:
      return mkv_file({{1, sets}}, 8 + bulk, true);
    case Container::MkvClusters:
      return mkv_file({{1, sets}}, 8 + bulk, false);
    case Container::Ts:
      return ts_file(sets, 1 + bulk / 184, false);
    case Container::M2ts:
      return ts_file(sets, 1 + bulk / 184, true);
  }
  return {};
}

struct Got {
  std::vector<std::uint32_t> ms;
  std::uint64_t bytes_read = 0;
};

Got range(const std::shared_ptr<const ByteSource>& f, std::optional<double> start,
          std::optional<double> end) {
  Got got;
  ExtractOptions options;
  options.start_ms = start;
  options.end_ms = end;
  auto ex = Extractor::open(f, options);
  EXPECT_TRUE(ex.has_value()) << ex.error().to_string();
  if (!ex) return got;
  Extractor& ranged = *ex;
  for (auto& item : ranged) {
    EXPECT_TRUE(item.has_value()) << item.error().to_string();
    if (item) got.ms.push_back(static_cast<std::uint32_t>(item->display_set.pts_ms + 0.5));
  }
  got.bytes_read = ranged.stats().bytes_read;
  return got;
}

constexpr Container kContainers[] = {Container::Sup, Container::MkvCues, Container::MkvClusters,
                                     Container::Ts, Container::M2ts};

TEST(RangeEntry, BeginsAtTheEpochsEntryPointInEveryContainer) {
  const std::vector<Set> epochs = {{1000, kEs},     {2000, kNormal}, {3000, kEs},
                                   {4000, kNormal}, {5000, kNormal}, {6000, kAp},
                                   {7000, kNormal}, {8000, kEs}};
  const std::vector<Set> no_entry_first = {{1000, kNormal}, {2000, kNormal}, {3000, kEs}};
  struct Case {
    const char* what;
    const std::vector<Set>* sets;
    std::optional<double> start, end;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"inside an epoch: back to its epoch start",
       &epochs,
       4500.0,
       {},
       {3000, 4000, 5000, 6000, 7000, 8000}},
      {"at an entry point: unchanged", &epochs, 2500.0, {}, {3000, 4000, 5000, 6000, 7000, 8000}},
      {"after an acquisition point", &epochs, 6500.0, {}, {6000, 7000, 8000}},
      {"start exactly on a normal set",
       &epochs,
       2000.0,
       {},
       {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}},
      {"the end rule is unchanged", &epochs, 4500.0, 5000.0, {3000, 4000, 5000}},
      {"no set in range: nothing", &epochs, 9000.0, {}, {}},
      {"no entry point before: as a time filter", &no_entry_first, 1500.0, {}, {2000, 3000}},
  };
  for (const Container c : kContainers) {
    for (const Case& k : cases) {
      const auto f = memory_source(file_for(c, *k.sets, 0));
      EXPECT_EQ(range(f, k.start, k.end).ms, k.expected) << name(c) << ": " << k.what;
    }
  }
}

// A thousand display sets a second apart with 10 KB between each two; an
// epoch starts every `epoch` of them.
std::vector<Set> long_stream(std::uint32_t epoch) {
  std::vector<Set> sets;
  for (std::uint32_t i = 0; i < 1000; ++i)
    sets.push_back({1000 * i, i % epoch == 0 ? kEs : kNormal});
  return sets;
}

std::vector<std::uint32_t> seconds(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t s = from; s <= to; ++s) out.push_back(s * 1000);
  return out;
}

// The epoch start lies 300 display sets (3 MB) before the start, far behind
// where every container's seek lands: the reader looks back for it.
TEST(RangeEntry, LooksBackPastTheSeekLanding) {
  const std::vector<Set> sets = long_stream(500);
  for (const Container c : kContainers) {
    const auto f = memory_source(file_for(c, sets, 10'000));
    EXPECT_EQ(range(f, 800'500.0, 805'000.0).ms, seconds(500, 805)) << name(c);
  }
}

// Looking back reads about twice the stretch between the epoch start and
// the range start, not the file before it.
TEST(RangeEntry, LooksBackOnlyAsFarAsTheEpochStart) {
  const std::vector<Set> sets = long_stream(100);
  for (const Container c : {Container::Sup, Container::MkvCues}) {
    const auto f = memory_source(file_for(c, sets, 10'000));
    const Got got = range(f, 870'500.0, 880'000.0);
    EXPECT_EQ(got.ms, seconds(800, 880)) << name(c);
    EXPECT_LT(got.bytes_read, *f->size() * 3 / 10) << name(c);
  }
}

TEST(RangeEntry, EachTrackBeginsAtItsOwnEntryPoint) {
  const std::vector<Set> one = {{1000, kEs}, {2000, kNormal}, {3000, kNormal}, {4000, kEs}};
  const std::vector<Set> two = {{1000, kEs}, {2000, kEs}, {3000, kNormal}, {4000, kNormal}};
  for (const bool cues : {true, false}) {
    const auto f = memory_source(mkv_file({{1, one}, {2, two}}, 8, cues));
    ExtractOptions options;
    options.start_ms = 2500.0;
    auto ex = Extractor::open(f, options);
    ASSERT_TRUE(ex.has_value());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;  // (track, ms)
    for (auto& item : *ex) {
      ASSERT_TRUE(item.has_value());
      got.emplace_back(item->track_id, static_cast<std::uint32_t>(item->display_set.pts_ms));
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> track1, track2;
    for (const auto& p : got) (p.first == 1 ? track1 : track2).push_back(p);
    EXPECT_EQ(track1, (decltype(track1){{1, 1000}, {1, 2000}, {1, 3000}, {1, 4000}})) << cues;
    EXPECT_EQ(track2, (decltype(track2){{2, 2000}, {2, 3000}, {2, 4000}})) << cues;
  }
}

TEST(RangeEntry, HoldKeepsOnlyTheLatestEpochWithinItsBound) {
  pgs::EntryHold<int> hold;
  hold.skip(1, CompositionState::Normal, 10);  // before any entry point: useless
  EXPECT_FALSE(hold.has_entry());
  hold.skip(2, CompositionState::EpochStart, 10);
  hold.skip(3, CompositionState::Normal, 10);
  hold.skip(4, CompositionState::AcquisitionPoint, 10);
  hold.skip(5, CompositionState::Normal, 10);
  EXPECT_EQ(hold.release(CompositionState::Normal), (std::vector<int>{4, 5}));
  EXPECT_TRUE(hold.empty());

  hold.skip(6, CompositionState::EpochStart, 10);
  EXPECT_TRUE(hold.release(CompositionState::EpochStart).empty());  // decodes on its own

  hold.skip(7, CompositionState::EpochStart, kMaxEntryHoldBytes / 2);
  hold.skip(8, CompositionState::Normal, kMaxEntryHoldBytes / 2 + 1);  // past the bound
  EXPECT_FALSE(hold.has_entry());
  EXPECT_TRUE(hold.release(CompositionState::Normal).empty());
}

}  // namespace
}  // namespace capsift
