// Every command that reads a track, run once on a track the size of a real
// film's: 1,500 subtitles, each shown and then cleared (3,000 display sets),
// in a .sup file, in a cue-indexed Matroska file, and in a Blu-ray title of
// two clips. Faults that only counts show (a name space of temporary files,
// a per-event allocation, a bound that holds for 100 sets and not for
// 3,000) show here; the bitmaps stay tiny so that the suite stays quick.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capsift/builder.hpp"
#include "capsift/segment.hpp"
#include "support/disc_fixture.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "synth/mkv.hpp"
#include "synth/mpls.hpp"
#include "synth/ts.hpp"

namespace capsift::test {
namespace {

namespace fs = std::filesystem;
using synth::Bytes;

constexpr int kEvents = 1500;
// Every third subtitle is forced.
constexpr int kForcedEvery = 3;

// Subtitle k is shown at 10 s + 3 s * k and cleared 2 s later, in ms.
constexpr std::uint64_t shown_ms(int k) {
  return 10'000 + 3'000 * static_cast<std::uint64_t>(k);
}
constexpr std::uint64_t cleared_ms(int k) {
  return shown_ms(k) + 2'000;
}

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Subtitle k's two display sets, segments at the sets' times with DTS 0:
// an Epoch Start showing one 16x4 object (its pixels differ from subtitle
// to subtitle, so that no two pictures are alike) and a clear.
std::vector<DisplaySet> subtitle(int k) {
  const std::uint64_t show = shown_ms(k) * 90;
  const std::uint64_t clear = cleared_ms(k) * 90;
  PcsData pcs;
  pcs.video_width = 1920;
  pcs.video_height = 1080;
  pcs.composition_number = static_cast<std::uint16_t>(2 * k);
  pcs.composition_state = CompositionState::EpochStart;
  pcs.objects = {{0, 0, 900, 960, std::nullopt, k % kForcedEvery == 0}};
  const WdsData windows{{{0, 900, 960, 16, 4}}};
  std::vector<std::uint8_t> pixels(16 * 4, 1);
  for (int bit = 0; bit < 11; ++bit) pixels[bit] = static_cast<std::uint8_t>(1 + ((k >> bit) & 1));
  auto shown = DisplaySetBuilder(show, 0)
                   .pcs(pcs)
                   .wds(windows)
                   .palette({0, 0, {{1, 235, 128, 128, 255}, {2, 16, 128, 128, 255}}})
                   .object({0, 0, 16, 4, std::move(pixels)})
                   .build();
  pcs.composition_number = static_cast<std::uint16_t>(2 * k + 1);
  pcs.composition_state = CompositionState::Normal;
  pcs.objects.clear();
  auto cleared = DisplaySetBuilder(clear, 0).pcs(pcs).wds(windows).build();
  EXPECT_TRUE(shown && cleared);
  std::vector<DisplaySet> out;
  if (shown && cleared) {
    out.push_back(std::move(*shown));
    out.push_back(std::move(*cleared));
  }
  return out;
}

// The film's track as a .sup file.
Bytes film_sup() {
  Bytes out;
  for (int k = 0; k < kEvents; ++k) {
    for (const DisplaySet& set : subtitle(k)) {
      for (const PgsSegment& segment : set.segments) segment.append_to(out);
    }
  }
  return out;
}

// The same track muxed as mkvmerge does: one display set a block (bare
// segments), ten subtitles a Cluster, a cue point for every block. Its times are whole
// milliseconds, so that it extracts to film_sup() byte for byte.
Bytes film_mkv() {
  namespace mkv = synth::mkv;
  mkv::File file;
  mkv::Track track;
  track.number = 1;
  track.uid = 11;
  file.tracks = {track};
  file.cues.emplace();
  for (int k = 0; k < kEvents; ++k) {
    if (k % 10 == 0) {
      file.clusters.emplace_back();
      file.clusters.back().timestamp = shown_ms(k);
    }
    mkv::Cluster& cluster = file.clusters.back();
    for (const DisplaySet& set : subtitle(k)) {
      file.cues->push_back(
          {set.segments.front().pts / 90, 1, file.clusters.size() - 1, cluster.blocks.size()});
      Bytes data;
      for (const PgsSegment& segment : set.segments) {
        synth::append(data, synth::raw_segment(static_cast<std::uint8_t>(segment.segment_type),
                                               segment.payload));
      }
      cluster.blocks.push_back(
          {1, static_cast<std::int16_t>(set.segments.front().pts / 90 - cluster.timestamp),
           std::move(data)});
    }
  }
  return mkv::build(file);
}

// A clip of `subtitles` subtitles on PID 0x1200, shown every 3 s from 1 s
// and cleared 2 s later, in 90 kHz ticks of the clip.
Bytes film_clip(int subtitles) {
  synth::ts::StreamBuilder b({{0x1200, "eng"}});
  for (int k = 0; k < subtitles; ++k) {
    const std::uint64_t at = (1 + 3 * static_cast<std::uint64_t>(k)) * kSecond;
    b.display_set(0x1200, at).clearing_set(0x1200, at + 2 * kSecond).video(at);
  }
  return b.bytes(true);
}

// The number of composition segments of a .sup file, and whether every
// segment parsed.
std::size_t display_sets_in(const fs::path& sup) {
  const std::string text = text_of(sup);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::size_t sets = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    auto parsed = PgsSegment::parse(bytes.subspan(at));
    if (!parsed) {
      ADD_FAILURE() << sup << ": " << parsed.error().to_string();
      break;
    }
    at += parsed->second;
    if (parsed->first.segment_type == SegmentType::Pcs) ++sets;
  }
  return sets;
}

class FilmSize : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    sup_ = new fs::path(dir_->write("film.sup", film_sup()));
  }
  static void TearDownTestSuite() {
    delete sup_;
    delete dir_;
  }

  static TempDir* dir_;
  static fs::path* sup_;
};

TempDir* FilmSize::dir_ = nullptr;
fs::path* FilmSize::sup_ = nullptr;

TEST_F(FilmSize, TracksCountsEveryDisplaySetAndTheForcedOnes) {
  const auto r = run_capsift({"tracks", "--count", sup_->string()});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "PGS tracks found:\n"
            "  Track 0: language=unknown, format=Sup\n"
            "    3000 display sets, 500 forced, 0:00:10.000 to 1:15:09.000\n");
}

TEST_F(FilmSize, ExtractStreamAndEncodeKeepEveryByte) {
  const fs::path out = dir_->path() / "extract" / "copy.sup";
  fs::create_directories(out.parent_path());
  const auto extracted = run_capsift({"extract", sup_->string(), "-o", out.string()});
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_TRUE(text_of(out) == text_of(*sup_));

  const auto streamed = run_capsift({"stream", sup_->string()});
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  // The tracks line, then a line a display set.
  EXPECT_EQ(std::ranges::count(streamed.out, '\n'), 1 + 2 * kEvents);
  const fs::path encoded = dir_->path() / "extract" / "encoded.sup";
  const auto r = run_capsift({"encode", "-o", encoded.string()}, streamed.out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(text_of(encoded) == text_of(*sup_));
}

TEST_F(FilmSize, CheckFindsNothing) {
  const auto r = run_capsift({"check", sup_->string()});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1 track, 3000 display sets: no findings\n");
}

TEST_F(FilmSize, ForcedOnlyKeepsTheForcedSubtitlesAndTheirClears) {
  const fs::path out = dir_->path() / "forced" / "forced.sup";
  fs::create_directories(out.parent_path());
  const auto r = run_capsift({"extract", sup_->string(), "--forced-only", "-o", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(display_sets_in(out), 2u * kEvents / kForcedEvery);
}

TEST_F(FilmSize, ExportWritesEveryEventAndImportRebuildsTheTrack) {
  const fs::path bdn = dir_->path() / "bdn";
  const auto exported = run_capsift({"export", sup_->string(), "-o", bdn.string() + "/"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::size_t pngs = 0;
  for (const auto& entry : fs::directory_iterator(bdn)) pngs += entry.path().extension() == ".png";
  EXPECT_EQ(pngs, static_cast<std::size_t>(kEvents));

  fs::path index;
  for (const auto& entry : fs::directory_iterator(bdn)) {
    if (entry.path().extension() == ".xml") index = entry.path();
  }
  ASSERT_FALSE(index.empty());
  const fs::path imported = dir_->path() / "imported.sup";
  const auto r = run_capsift({"import", index.string(), "-o", imported.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(display_sets_in(imported), 2u * kEvents);
  const auto checked = run_capsift({"check", imported.string()});
  EXPECT_EQ(checked.status, 0) << checked.out;
}

TEST(FilmSizeMatroska, ExtractsEveryDisplaySetThroughTheCueIndex) {
  const TempDir dir;
  const fs::path mkv = dir.write("film.mks", film_mkv());
  const fs::path out = dir.path() / "film.sup";
  const auto r = run_capsift({"extract", mkv.string(), "-t", "1", "-o", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const Bytes expected = film_sup();
  EXPECT_TRUE(text_of(out) == std::string(expected.begin(), expected.end()));

  const auto counted = run_capsift({"tracks", "--count", mkv.string()});
  EXPECT_EQ(counted.status, 0) << counted.err;
  EXPECT_NE(counted.out.find("    3000 display sets, 500 forced, 0:00:10.000 to 1:15:09.000\n"),
            std::string::npos)
      << counted.out;
}

TEST(FilmSizePlaylist, ATitleOfTwoClipsKeepsEverySubtitle) {
  const TempDir dir;
  namespace mpls = synth::mpls;
  constexpr int kPerClip = 800;
  dir.write("disc/BDMV/STREAM/00001.m2ts", film_clip(kPerClip));
  dir.write("disc/BDMV/STREAM/00002.m2ts", film_clip(kPerClip));
  // Each item plays its whole clip: 0 s to the last clear plus a second.
  const std::uint32_t out_time = ticks45(3 * kPerClip + 1);
  const mpls::Item first("00001", 0, out_time, {{0x1200, "eng"}});
  const mpls::Item second("00002", 0, out_time, {{0x1200, "eng"}});
  dir.write("disc/BDMV/PLAYLIST/00001.mpls", mpls::playlist({first, second}));

  const fs::path out = dir.path() / "title.sup";
  const auto r = run_capsift({"extract", (dir.path() / "disc").string(), "-o", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(display_sets_in(out), 4u * kPerClip);

  const auto streamed = run_capsift({"stream", (dir.path() / "disc").string()});
  EXPECT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_EQ(std::ranges::count(streamed.out, '\n'), 1 + 4 * kPerClip);
}

}  // namespace
}  // namespace capsift::test
