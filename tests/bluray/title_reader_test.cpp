// A disc folder read through the Extractor: which playlist is the title, the
// title's tracks, and its display sets on the playlist's timeline.
#include "bluray/title_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bluray/disc.hpp"
#include "capsift/api.hpp"
#include "capsift/extractor.hpp"
#include "capsift/payload.hpp"
#include "support/disc_fixture.hpp"
#include "support/temp_file.hpp"

namespace capsift::bluray {
namespace {

namespace fs = std::filesystem;
using test::kSecond;

// What the tests compare of a display set: track, PCS time (90 kHz), state
// and whether it shows anything; and the times of its segments.
struct Seen {
  std::uint32_t track = 0;
  std::uint64_t pts = 0;
  CompositionState state = CompositionState::Normal;
  bool shows = false;

  friend bool operator==(const Seen&, const Seen&) = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.track << ", " << s.pts << ", " << static_cast<int>(s.state) << ", "
            << s.shows << "}";
}

// With `built`, the input is the builders' and its segment times are
// checked as well.
std::vector<Seen> read_all(const fs::path& input, ExtractOptions options = {}, bool built = true) {
  auto ex = Extractor::open(input, options);
  EXPECT_TRUE(ex) << ex.error().to_string();
  std::vector<Seen> seen;
  if (!ex) return seen;
  EXPECT_EQ(ex->format(), ContainerFormat::Playlist);
  for (auto& item : *ex) {
    EXPECT_TRUE(item) << item.error().to_string();
    if (!item) break;
    const DisplaySet& set = item->display_set;
    const auto pcs = set.segments.front().parse_pcs();
    EXPECT_TRUE(pcs);
    EXPECT_EQ(item->container, ContainerFormat::Playlist);
    EXPECT_DOUBLE_EQ(set.pts_ms, static_cast<double>(set.pts) / 90.0);
    for (const PgsSegment& segment : set.segments) {
      if (!built) break;
      // Every segment moved with its display set (the builders give each
      // segment of a set the PCS's time); a DTS the clip did not give stays
      // absent, in the added clearing sets as well.
      EXPECT_EQ(segment.pts, set.pts);
      EXPECT_EQ(segment.dts, 0u);
    }
    seen.push_back({item->track_id, set.pts, set.composition_state, pcs && !pcs->objects.empty()});
  }
  // How tracks interleave is the clip reader's business (the order its PES
  // packets complete); each track's own order is the title's.
  std::ranges::stable_sort(seen, std::greater<>(), &Seen::track);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    if (seen[i].track == seen[i - 1].track) {
      EXPECT_LE(seen[i - 1].pts, seen[i].pts);
    }
  }
  return seen;
}

constexpr auto kEpoch = CompositionState::EpochStart;
constexpr auto kNormal = CompositionState::Normal;

// The whole title, in reading order: item 0 plays 00001 from 2 s (playlist
// 0 s to 9 s), item 1 plays 00002 from 5 s (playlist 9 s to 13 s).
const std::vector<Seen> kWholeTitle = {
    // 4609: 00001's 0x1201, then 00002's 0x1200 (first in the STN of both)
    {4609, 0, kEpoch, true},               // the entry at 1 s, moved to IN
    {4609, 1 * kSecond, kNormal, true},    // 3 s
    {4609, 2 * kSecond, kNormal, false},   // 4 s: cleared
    {4609, 8 * kSecond, kEpoch, true},     // 10 s, still shown at OUT
    {4609, 9 * kSecond, kNormal, false},   // added: cleared at the item's end
    {4609, 9 * kSecond, kEpoch, true},     // 00002's entry at 4 s, moved to IN
    {4609, 10 * kSecond, kNormal, true},   // 6 s
    {4609, 11 * kSecond, kNormal, false},  // 7 s: cleared
    // 4608: 00001's 0x1200, then 00002's 0x1201
    {4608, 0, kEpoch, true},               // at IN
    {4608, 3 * kSecond, kNormal, false},   // 5 s: cleared
    {4608, 10 * kSecond, kEpoch, true},    // 6 s
    {4608, 13 * kSecond, kNormal, false},  // added: cleared at the title's end
};

TEST(TitleReader, FolderReadsItsMainTitleOnThePlaylistTimeline) {
  const test::TempDir dir;
  const fs::path disc = test::write_fixture_disc(dir);
  for (const fs::path& input : {disc, disc / "BDMV", disc / "BDMV/PLAYLIST/00001.mpls"}) {
    SCOPED_TRACE(input.string());
    EXPECT_EQ(read_all(input), kWholeTitle);
  }
}

TEST(TitleReader, TracksComeFromTheFirstItemsStnTable) {
  const test::TempDir dir;
  const fs::path disc = test::write_fixture_disc(dir);
  auto described = describe_file(disc);
  ASSERT_TRUE(described) << described.error().to_string();
  EXPECT_EQ(described->container, "Playlist");
  std::vector<std::pair<std::uint32_t, std::optional<std::string>>> tracks;
  for (const PgsTrackInfo& t : described->tracks) {
    EXPECT_EQ(t.container, ContainerFormat::Playlist);
    tracks.emplace_back(t.track_id, t.language);
  }
  // STN order; the STN's languages over the PMT's; the PMT's where the STN
  // gives none; 0x1202, which the STN does not list, left out.
  const decltype(tracks) want = {{0x1201, "fr"}, {0x1200, "ja"}, {0x1203, "es"}};
  EXPECT_EQ(tracks, want);
}

ExtractOptions range(std::vector<std::uint32_t> tracks, std::optional<double> start = std::nullopt,
                     std::optional<double> end = std::nullopt) {
  ExtractOptions options;
  options.tracks = std::move(tracks);
  options.start_ms = start;
  options.end_ms = end;
  return options;
}

struct RangeCase {
  std::string name;
  ExtractOptions options;
  std::vector<Seen> want;
};

TEST(TitleReader, SelectionsAndRangesAreOnThePlaylistTimeline) {
  const test::TempDir dir;
  const fs::path disc = test::write_fixture_disc(dir);
  const std::vector<RangeCase> cases = {
      {"one track across both items",
       range({4608}),
       {{4608, 0, kEpoch, true},
        {4608, 3 * kSecond, kNormal, false},
        {4608, 10 * kSecond, kEpoch, true},
        {4608, 13 * kSecond, kNormal, false}}},
      {"a start inside the second item's epoch",
       range({4609}, 10'500.0),
       {{4609, 9 * kSecond, kEpoch, true},
        {4609, 10 * kSecond, kNormal, true},
        {4609, 11 * kSecond, kNormal, false}}},
      {"an end inside the first item",
       range({4609}, std::nullopt, 2'000.0),
       {{4609, 0, kEpoch, true},
        {4609, 1 * kSecond, kNormal, true},
        {4609, 2 * kSecond, kNormal, false}}},
      {"a range across the boundary",
       range({4609}, 8'000.0, 10'000.0),
       {{4609, 8 * kSecond, kEpoch, true},
        {4609, 9 * kSecond, kNormal, false},
        {4609, 9 * kSecond, kEpoch, true},
        {4609, 10 * kSecond, kNormal, true}}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(disc, c.options), c.want);
  }
}

TEST(TitleReader, PicksTheLongestPlaylistAndTheOneAsked) {
  const test::TempDir dir;
  const fs::path disc = test::write_fixture_disc(dir);
  // 00001 and 00004 are equally long: the lower number wins; 00000 is short.
  auto title = open_title(disc, std::nullopt);
  ASSERT_TRUE(title) << title.error().to_string();
  EXPECT_EQ(title->playlist.number, 1u);
  EXPECT_EQ(title->clips.size(), 2u);
  auto asked = open_title(disc, 0);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->playlist.number, 0u);
  ExtractOptions playlist_0;
  playlist_0.playlist = 0;
  EXPECT_EQ(read_all(disc, playlist_0), (std::vector<Seen>{{4609, 1 * kSecond, kEpoch, true},
                                                           {4609, 2 * kSecond, kNormal, false}}));
}

}  // namespace
}  // namespace capsift::bluray

namespace capsift::bluray {
namespace {

// Segments that carry a DTS move with their PTS; the first item's clip
// starts at 2 s, so 3 s becomes 1 s and a DTS of 2.9 s becomes 0.9 s.
TEST(TitleReader, DecodingTimesMoveWithTheirDisplaySet) {
  const test::TempDir dir;
  namespace ts = synth::ts;
  ts::StreamBuilder clip({{0x1200, "eng"}});
  const synth::Bytes pcs = {0x07, 0x80, 0x04, 0x38, 0x10, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00};
  clip.pes(0x1200, ts::pes_packet(3 * kSecond, 3 * kSecond - 9'000, ts::raw_segment(0x16, pcs)))
      .pes(0x1200, ts::pes_packet(3 * kSecond, 3 * kSecond, ts::raw_segment(0x80, {})))
      .video(8 * kSecond, 8);
  dir.write("BDMV/STREAM/00001.m2ts", clip.bytes(true));
  const synth::mpls::Item item("00001", test::ticks45(2), test::ticks45(6), {{0x1200, "eng"}});
  dir.write("BDMV/PLAYLIST/00001.mpls", synth::mpls::playlist({item}));

  auto ex = Extractor::open(dir.path() / "BDMV/PLAYLIST/00001.mpls");
  ASSERT_TRUE(ex) << ex.error().to_string();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> times;
  for (auto& got : *ex) {
    ASSERT_TRUE(got) << got.error().to_string();
    for (const PgsSegment& s : got->display_set.segments) times.emplace_back(s.pts, s.dts);
  }
  const decltype(times) want = {{kSecond, kSecond - 9'000}, {kSecond, kSecond}};
  EXPECT_EQ(times, want);
}

}  // namespace
}  // namespace capsift::bluray

namespace capsift::bluray {
namespace {

// The Blu-ray sample clip (with its clip information, whose presentation
// start, 513 225 in 45 kHz ticks, is the clip's time origin) played twice:
// whole, then from 10 s after its start to 5 s before its end. The first
// item gives the clip's own display sets at the clip's own times; the second
// the ones of its window, moved to follow the first, and a clearing set at
// its end for the subtitle shown across its OUT.
TEST(TitleReader, ItemsOfARealClipFollowItsClipInformationClock) {
  const std::string sample = std::string(CAPSIFT_TESTDATA) + "/bdmv/BDMV";
  const test::TempDir dir;
  dir.write("BDMV/STREAM/00001.m2ts", test::read_file(sample + "/STREAM/00001.m2ts"));
  dir.write("BDMV/CLIPINF/00001.clpi", test::read_file(sample + "/CLIPINF/00001.clpi"));
  constexpr std::uint32_t kStart = 513'225, kEnd = 1'637'492;  // 45 kHz
  const std::vector<synth::mpls::Item> items = {
      {"00001", kStart, kEnd, {{0x1200, "eng"}}},
      {"00001", kStart + 450'000, kEnd - 225'000, {{0x1200, "eng"}}}};
  dir.write("BDMV/PLAYLIST/00001.mpls", synth::mpls::playlist(items));

  ExtractOptions one;
  one.tracks = {0x1200};
  auto clip = Extractor::open(dir.path() / "BDMV/STREAM/00001.m2ts", one);
  ASSERT_TRUE(clip) << clip.error().to_string();
  std::vector<Seen> want;
  std::vector<Seen> window;
  constexpr std::uint64_t kLength = 2 * std::uint64_t{kEnd - kStart};
  constexpr std::uint64_t kIn = 2 * std::uint64_t{450'000}, kOut = kLength - 2 * 225'000;
  for (auto& got : *clip) {
    ASSERT_TRUE(got);
    const DisplaySet& set = got->display_set;
    const bool shows = !set.segments.front().parse_pcs()->objects.empty();
    want.push_back({0x1200, set.pts, set.composition_state, shows});
    if (set.pts >= kIn && set.pts < kOut) {
      window.push_back({0x1200, kLength + set.pts - kIn, set.composition_state, shows});
    }
  }
  ASSERT_GT(window.size(), 4u);
  // The window begins at an Acquisition Point (nothing before it is needed)
  // and its last display set shows a subtitle.
  ASSERT_EQ(window.front().state, CompositionState::AcquisitionPoint);
  ASSERT_TRUE(window.back().shows);
  want.insert(want.end(), window.begin(), window.end());
  want.push_back({0x1200, kLength + kOut - kIn, kNormal, false});
  EXPECT_EQ(read_all(dir.path(), {}, false), want);

  // An OUT two seconds past the clip's end (one is let pass as rounding).
  for (const auto& [over, fails] : {std::pair{45'000u, false}, std::pair{90'000u, true}}) {
    SCOPED_TRACE(over);
    const synth::mpls::Item late("00001", kStart, kEnd + over, {{0x1200, "eng"}});
    dir.write("BDMV/PLAYLIST/00001.mpls", synth::mpls::playlist({late}));
    auto title = Extractor::open(dir.path());
    ASSERT_TRUE(title) << title.error().to_string();
    std::optional<PgsError> error;
    for (auto& got : *title) {
      if (!got) error = got.error();
    }
    EXPECT_EQ(error.has_value(), fails);
    if (error) {
      EXPECT_EQ(error->to_string(),
                "invalid TS: playlist: clip 00001 ends before the OUT time of PlayItem 0");
    }
  }
}

}  // namespace
}  // namespace capsift::bluray
