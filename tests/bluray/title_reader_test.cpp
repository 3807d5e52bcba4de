// A disc folder read through the Extractor: which playlist is the title, the
// title's tracks, and its display sets on the playlist's timeline.
#include "bluray/title_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bluray/disc.hpp"
#include "capsift/api.hpp"
#include "capsift/check.hpp"
#include "capsift/extractor.hpp"
#include "capsift/payload.hpp"
#include "support/disc_fixture.hpp"
#include "support/temp_file.hpp"
#include "synth/clpi.hpp"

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

namespace capsift::bluray {
namespace {

namespace ts = synth::ts;
using test::ticks45;

// A display set as the tests compare it: track, PTS and DTS of its PCS (90
// kHz), state, whether it shows anything.
struct Timed {
  std::uint32_t track = 0;
  std::uint64_t pts = 0;
  std::uint64_t dts = 0;
  CompositionState state = CompositionState::Normal;
  bool shows = false;

  friend bool operator==(const Timed&, const Timed&) = default;
};

std::ostream& operator<<(std::ostream& os, const Timed& t) {
  return os << "{" << t.track << ", " << t.pts << ", " << t.dts << ", " << static_cast<int>(t.state)
            << ", " << t.shows << "}";
}

// Every display set of `input`, in reading order, and the error that ended
// the reading, if one did.
std::pair<std::vector<Timed>, std::optional<std::string>> read_timed(const fs::path& input,
                                                                     ExtractOptions options = {}) {
  std::vector<Timed> got;
  auto ex = Extractor::open(input, options);
  if (!ex) return {got, ex.error().to_string()};
  for (auto& item : *ex) {
    if (!item) return {got, item.error().to_string()};
    const DisplaySet& set = item->display_set;
    const PgsSegment& pcs = set.segments.front();
    for (const PgsSegment& segment : set.segments) {
      EXPECT_EQ(segment.pts, set.pts);
      EXPECT_EQ(segment.dts, pcs.dts);
    }
    const auto parsed = pcs.parse_pcs();
    got.push_back({item->track_id, set.pts, pcs.dts, set.composition_state,
                   parsed && !parsed->objects.empty()});
  }
  return {got, std::nullopt};
}

constexpr std::uint64_t kTenth = kSecond / 10;

// A clip whose clip information puts its presentation start (14.5 s) after
// its first display sets, which some carry a DTS 0.1 s before their PTS
// and the clear at 12 s a DTS of 0:
//   10 s Epoch Start, 11 s Normal (shows), 12 s clear, 13 s Epoch Start,
//   14 s Normal (shows), 15 s clear, 16 s Epoch Start; the clip ends at 20 s.
void write_late_start_clip(const test::TempDir& dir, const std::string& name) {
  ts::StreamBuilder clip({{0x1200, "eng"}});
  clip.display_set(0x1200, 10 * kSecond, 8, 0x80, 10 * kSecond - kTenth)
      .display_set(0x1200, 11 * kSecond, 8, 0x00, 11 * kSecond - kTenth)
      .clearing_set(0x1200, 12 * kSecond, 0)
      .display_set(0x1200, 13 * kSecond, 8, 0x80, 13 * kSecond - kTenth)
      .display_set(0x1200, 14 * kSecond, 8, 0x00)
      .clearing_set(0x1200, 15 * kSecond, 15 * kSecond - kTenth)
      .display_set(0x1200, 16 * kSecond)
      .video(20 * kSecond);
  dir.write("BDMV/STREAM/" + name + ".m2ts", clip.bytes(true));
  dir.write("BDMV/CLIPINF/" + name + ".clpi",
            synth::clpi::clip_info(14 * kSecond + 5 * kTenth, 20 * kSecond, {0x1200}));
}

// Read alone, the clip's display sets before its presentation start are
// left out (with a note); those after it keep their order and spacing, and
// the checker finds them in order.
TEST(TitleReader, AClipsDisplaySetsBeforeItsPresentationStartAreLeftOut) {
  const test::TempDir dir;
  write_late_start_clip(dir, "00002");
  const fs::path clip = dir.path() / "BDMV/STREAM/00002.m2ts";
  std::vector<std::string> notes;
  ExtractOptions options;
  options.note = [&](const std::string& text) { notes.push_back(text); };
  const auto [got, error] = read_timed(clip, options);
  EXPECT_EQ(error, std::nullopt);
  const std::vector<Timed> want = {{0x1200, 5 * kTenth, 4 * kTenth, kNormal, false},
                                   {0x1200, 15 * kTenth, 0, kEpoch, true}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(notes, std::vector<std::string>{
                       clip.string() +
                       ": track 4608: display sets before the clip's presentation start are "
                       "left out; they cannot show on the disc's timeline"});
  auto report = check_file(clip, {});
  ASSERT_TRUE(report) << report.error().to_string();
  ASSERT_EQ(report->tracks.size(), 1u);
  EXPECT_EQ(report->tracks[0].display_sets, 2u);
  for (const Finding& finding : report->tracks[0].findings) {
    EXPECT_NE(finding.kind, FindingKind::PtsOrder);
  }
}

// A second PlayItem whose IN falls at various points of its clip (the one
// above, whose presentation start comes after IN): nothing before IN is
// kept but the entry point that a Normal composition showing objects at
// the item's start needs; every display set from IN on keeps its own
// spacing from IN, its DTS moving with it (a DTS of 0 stays 0); a subtitle
// still shown at OUT (18 s) is cleared at the item's end. The first item
// plays 00001 from 0 s to 3 s.
TEST(TitleReader, ASecondItemBeginsAtItsInTime) {
  const test::TempDir dir;
  ts::StreamBuilder first({{0x1200, "eng"}});
  first.display_set(0x1200, 1 * kSecond).clearing_set(0x1200, 2 * kSecond).video(4 * kSecond);
  dir.write("BDMV/STREAM/00001.m2ts", first.bytes(true));
  write_late_start_clip(dir, "00002");
  constexpr std::uint64_t kOffset = 3 * kSecond;  // the second item's start
  const auto at = [](std::uint64_t t) { return kOffset + t; };
  const std::vector<Timed> first_item = {{0x1200, 1 * kSecond, 0, kEpoch, true},
                                         {0x1200, 2 * kSecond, 0, kNormal, false}};
  struct Case {
    std::string name;
    std::uint64_t in;  // 90 kHz
    std::vector<Timed> want;
  };
  const std::vector<Case> cases = {
      {"IN on an Epoch Start",
       13 * kSecond,
       {{0x1200, at(0), at(0) - kTenth, kEpoch, true},
        {0x1200, at(kSecond), 0, kNormal, true},
        {0x1200, at(2 * kSecond), at(2 * kSecond) - kTenth, kNormal, false},
        {0x1200, at(3 * kSecond), 0, kEpoch, true},
        {0x1200, at(5 * kSecond), 0, kNormal, false}}},
      {"IN between an Epoch Start and its Normal update",
       13 * kSecond + 5 * kTenth,
       {{0x1200, at(0), at(0) - kTenth, kEpoch, true},
        {0x1200, at(5 * kTenth), 0, kNormal, true},
        {0x1200, at(15 * kTenth), at(15 * kTenth) - kTenth, kNormal, false},
        {0x1200, at(25 * kTenth), 0, kEpoch, true},
        {0x1200, at(45 * kTenth), 0, kNormal, false}}},
      {"IN on a clear",
       12 * kSecond,
       {{0x1200, at(0), 0, kNormal, false},
        {0x1200, at(kSecond), at(kSecond) - kTenth, kEpoch, true},
        {0x1200, at(2 * kSecond), 0, kNormal, true},
        {0x1200, at(3 * kSecond), at(3 * kSecond) - kTenth, kNormal, false},
        {0x1200, at(4 * kSecond), 0, kEpoch, true},
        {0x1200, at(6 * kSecond), 0, kNormal, false}}},
      {"IN before the clip's first display set",
       9 * kSecond,
       {{0x1200, at(kSecond), at(kSecond) - kTenth, kEpoch, true},
        {0x1200, at(2 * kSecond), at(2 * kSecond) - kTenth, kNormal, true},
        {0x1200, at(3 * kSecond), 0, kNormal, false},
        {0x1200, at(4 * kSecond), at(4 * kSecond) - kTenth, kEpoch, true},
        {0x1200, at(5 * kSecond), 0, kNormal, true},
        {0x1200, at(6 * kSecond), at(6 * kSecond) - kTenth, kNormal, false},
        {0x1200, at(7 * kSecond), 0, kEpoch, true},
        {0x1200, at(9 * kSecond), 0, kNormal, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<synth::mpls::Item> items = {
        {"00001", 0, ticks45(3), {{0x1200, "eng"}}},
        {"00002", static_cast<std::uint32_t>(c.in / 2), ticks45(18), {{0x1200, "eng"}}}};
    dir.write("BDMV/PLAYLIST/00001.mpls", synth::mpls::playlist(items));
    const auto [got, error] = read_timed(dir.path() / "BDMV/PLAYLIST/00001.mpls");
    EXPECT_EQ(error, std::nullopt);
    std::vector<Timed> want = first_item;
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(got, want);
  }
}

// Two tracks muxed so that one's display set after an end time comes, in
// the file, before the other's last one before it: read with that end (as
// a PlayItem that ends before its clip does is read), both tracks keep
// every display set up to the end.
TEST(TitleReader, AnEndKeepsEveryTracksDisplaySetsUpToIt) {
  const test::TempDir dir;
  ts::StreamBuilder clip({{0x1200, "eng"}, {0x1201, "ger"}});
  clip.display_set(0x1200, 1 * kSecond)
      .display_set(0x1201, 15 * kTenth)
      .display_set(0x1200, 10 * kSecond)
      .display_set(0x1201, 95 * kTenth)
      .display_set(0x1200, 12 * kSecond)
      .display_set(0x1201, 125 * kTenth)
      .video(14 * kSecond);
  dir.write("BDMV/STREAM/00001.m2ts", clip.bytes(true));
  // The clip information says the clip runs on past OUT: it is read with an end.
  dir.write("BDMV/CLIPINF/00001.clpi", synth::clpi::clip_info(0, 14 * kSecond, {0x1200, 0x1201}));
  const std::vector<synth::mpls::Item> items = {
      {"00001", 0, ticks45(9) + 36'000, {{0x1200, "eng"}, {0x1201, "ger"}}}};  // OUT 9.8 s
  dir.write("BDMV/PLAYLIST/00001.mpls", synth::mpls::playlist(items));
  const auto per_track = [](std::vector<Timed> got) {
    std::ranges::stable_sort(got, {}, &Timed::track);
    return got;
  };
  const std::vector<Timed> clip_want = {{0x1200, 1 * kSecond, 0, kEpoch, true},
                                        {0x1201, 15 * kTenth, 0, kEpoch, true},
                                        {0x1201, 95 * kTenth, 0, kEpoch, true}};
  ExtractOptions until;
  until.end_ms = 9'800.0;
  auto [got, error] = read_timed(dir.path() / "BDMV/STREAM/00001.m2ts", until);
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(per_track(got), per_track(clip_want));
  // The playlist adds a clearing set at OUT for each track still showing.
  std::tie(got, error) = read_timed(dir.path() / "BDMV/PLAYLIST/00001.mpls");
  EXPECT_EQ(error, std::nullopt);
  std::vector<Timed> title_want = clip_want;
  title_want.push_back({0x1200, 98 * kTenth, 0, kNormal, false});
  title_want.push_back({0x1201, 98 * kTenth, 0, kNormal, false});
  EXPECT_EQ(per_track(got), per_track(title_want));
}

}  // namespace
}  // namespace capsift::bluray
