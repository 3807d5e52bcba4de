// retime and edit run as a user would: the report, the notes and errors,
// the exit status, and the output next to what the library's editor makes
// of the same input; FFmpeg and `capsift check` agree with the output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "capsift/api.hpp"
#include "capsift/builder.hpp"
#include "capsift/edit.hpp"
#include "capsift/extractor.hpp"
#include "capsift/screen.hpp"
#include "capsift/sup_writer.hpp"
#include "support/mask_times.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "support/tools.hpp"
#include "synth/forced.hpp"
#include "synth/ts.hpp"

namespace capsift::test {
namespace {

const std::string kMks = std::string(CAPSIFT_TESTDATA) + "/mkv/i_subtitles_only.mks";
const std::string kSup = std::string(CAPSIFT_TESTDATA) + "/eng_1080p.sup";

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::filesystem::path& path, const synth::Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class EditCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(write_sup_file(synth::forced_test_track(), dir_ / "in.sup"));
  }
  RunResult run(const std::vector<std::string>& args) {
    return run_capsift(args, {}, dir_.string());
  }
  // What the library writes for track `id` of `input` under `edit`.
  std::string edited(const std::string& input, std::uint32_t id, const Edit& edit) {
    auto ex = Extractor::open(input);
    EXPECT_TRUE(ex);
    const auto path = dir_ / "expected.sup";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(write_edited_track_sup(std::move(*ex), id, edit, ::fileno(file)));
    std::fclose(file);
    return read_all(path);
  }

  TempDir temp_;
  const std::filesystem::path& dir_ = temp_.path();
};

Edit shifted(std::int64_t ticks) {
  Edit e;
  e.shift = ticks;
  return e;
}

TEST_F(EditCommands, WritesWhatTheEditorMakesWithExtractsReport) {
  Edit film_to_pal;
  film_to_pal.fps = RateChange{*video_rate_named("23.976"), *video_rate_named("25")};
  Edit cropped;
  cropped.crop_top = 140;
  cropped.crop_bottom = 140;
  cropped.forced = true;
  cropped.forced_from = 10 * 90'000;
  cropped.forced_to = 20 * 90'000;
  Edit moved;
  moved.move_y = -300;
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::uint32_t track;
    Edit edit;
    std::string out;
    std::string err;
  } cases[] = {
      {{"retime", "in.sup", "-o", "out.sup", "--shift", "-3.5"},
       (dir_ / "in.sup").string(),
       0,
       shifted(-315'000),
       "Editing all PGS tracks from: in.sup\n"
       "Found 1 tracks, 7 display sets in Ts\n"
       "  Track 0 -> out.sup (BYTES bytes)\n"
       "Done in Ts total\n",
       "Note: dropped 2 display sets that would start before zero\n"},
      {{"retime", kSup, "-t", "0", "-o", "out.sup", "--fps", "23.976:25"},
       kSup,
       0,
       film_to_pal,
       "Editing PGS track 0 from: " + kSup +
           "\n"
           "Found 34 display sets (SEGMENTS segments) in Ts\n"
           "Written to: out.sup (BYTES bytes) in Ts total\n",
       ""},
      {{"edit", kSup, "-o", "out.sup", "--crop", "140,140", "--forced", "set", "--from", "10",
        "--to", "0:20"},
       kSup,
       0,
       cropped,
       "Editing all PGS tracks from: " + kSup +
           "\n"
           "Found 1 tracks, 34 display sets in Ts\n"
           "  Track 0 -> out.sup (BYTES bytes)\n"
           "Done in Ts total\n",
       ""},
      {{"edit", kMks, "-t", "2", "-o", "out.sup", "--move-y", "-300"},
       kMks,
       2,
       moved,
       "Editing PGS track 2 from: " + kMks +
           "\n"
           "Found 27 display sets (SEGMENTS segments) in Ts\n"
           "Written to: out.sup (BYTES bytes) in Ts total\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    std::filesystem::remove(dir_ / "out.sup");
    const auto r = run(c.args);
    const std::string expected = edited(c.input, c.track, c.edit);
    ASSERT_FALSE(expected.empty());
    std::string out = c.out;
    out.replace(out.find("BYTES"), 5, std::to_string(expected.size()));
    if (const auto at = out.find("SEGMENTS"); at != std::string::npos) {
      // Every segment of a .sup file has a 13-byte header; count them.
      std::size_t segments = 0;
      for (std::size_t i = 0; i + 13 <= expected.size(); ++segments) {
        i += 13 + (static_cast<unsigned char>(expected[i + 11]) << 8 |
                   static_cast<unsigned char>(expected[i + 12]));
      }
      out.replace(at, 8, std::to_string(segments));
    }
    EXPECT_EQ(mask_times(r.out), out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_all(dir_ / "out.sup"), expected);

    // The output reads as the input did: nothing the input did not have.
    const auto before = run({"check", c.input, "-t", std::to_string(c.track)});
    const auto after = run({"check", "out.sup"});
    if (before.status == 0) {
      EXPECT_EQ(after.status, 0) << after.out;
    }
    const std::string ffmpeg = on_path("ffmpeg");
    if (ffmpeg.empty()) continue;  // FFmpeg's verdict is skipped below
    const auto decoded = ffmpeg_decode(ffmpeg, dir_ / "out.sup");
    EXPECT_EQ(decoded.err, "");
    EXPECT_EQ(decoded.status, 0);
  }
  if (on_path("ffmpeg").empty())
    GTEST_SKIP() << "ffmpeg is not on PATH: its decoding is not checked";
}

// A transport stream of two PGS streams, 4608 (eng) and 4609 (ger), each
// display set an Epoch Start showing one object or a clearing Normal one.
// Under --fps 23.976:25 --shift -2.5 the first two of 4608 fall before zero
// and are dropped; the third is on screen across zero and starts there.
synth::Bytes two_stream_ts(bool m2ts) {
  synth::ts::StreamBuilder b({{0x1200, "eng"}, {0x1201, "ger"}});
  b.display_set(0x1200, 90'000).clearing_set(0x1200, 135'000);
  b.display_set(0x1200, 180'000).display_set(0x1201, 270'000).video(300'000, 2);
  b.clearing_set(0x1200, 360'000).clearing_set(0x1201, 450'000);
  b.display_set(0x1200, 540'000).video(600'000, 2);
  return b.bytes(m2ts);
}

TEST_F(EditCommands, EditsEveryTrackOfATransportStreamIntoItsFile) {
  Edit edit;
  edit.fps = RateChange{*video_rate_named("23.976"), *video_rate_named("25")};
  edit.shift = -225'000;
  // The new time of each display set: t * 24000 / 25025 - 2.5 s, to the
  // nearest tick, and 0 for the one across zero.
  const auto at = [](std::uint64_t t) { return (t * 48000 + 25025) / 50050 - 225'000; };
  const std::vector<std::uint64_t> eng = {0, at(360'000), at(540'000)};
  const std::vector<std::uint64_t> ger = {at(270'000), at(450'000)};
  const struct {
    std::string input;
    std::vector<std::string> options;
    std::string out;
    std::vector<std::pair<std::uint32_t, std::string>> files;  // track, path
  } cases[] = {
      {"in.ts",
       {"-o", "{lang}/{stem}.{id}.sup"},
       "Editing all PGS tracks from: in.ts\n"
       "Found 2 tracks, 5 display sets in Ts\n"
       // 4609 is written first: the first display sets of 4608 wait to
       // see whether they are on screen at zero.
       "  Track 4609 -> de/in.4609.sup (BYTES bytes)\n"
       "  Track 4608 -> en/in.4608.sup (BYTES bytes)\n"
       "Done in Ts total\n",
       {{4609, "de/in.4609.sup"}, {4608, "en/in.4608.sup"}}},
      {"in.m2ts",
       {"-t", "4608", "-o", "out.sup"},
       "Editing PGS track 4608 from: in.m2ts\n"
       "Found 3 display sets (12 segments) in Ts\n"
       "Written to: out.sup (BYTES bytes) in Ts total\n",
       {{4608, "out.sup"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    write_bytes(dir_ / c.input, two_stream_ts(c.input.ends_with(".m2ts")));
    std::vector<std::string> args = {"retime", c.input, "--fps", "23.976:25", "--shift", "-2.5"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = run(args);
    EXPECT_EQ(r.err, "Note: dropped 2 display sets that would start before zero\n");
    EXPECT_EQ(r.status, 0);
    std::string out = c.out;
    for (const auto& [id, path] : c.files) {
      const std::string expected = edited((dir_ / c.input).string(), id, edit);
      EXPECT_EQ(read_all(dir_ / path), expected) << path;
      out.replace(out.find("BYTES"), 5, std::to_string(expected.size()));
      // Read back: the new times, each PCS at the new rate (0x30), and
      // the track's display sets in their order.
      auto sets = extract_display_sets(dir_ / path, std::nullopt);
      ASSERT_TRUE(sets) << sets.error().to_string();
      std::vector<std::uint64_t> times;
      for (const DisplaySet& set : *sets) {
        times.push_back(set.pts);
        EXPECT_EQ(set.segments.front().payload[4], 0x30);
      }
      EXPECT_EQ(times, id == 4608 ? eng : ger);
    }
    EXPECT_EQ(mask_times(r.out), out);
  }
}

// What the last of `sets` shows, drawn: its region and pixels.
std::pair<std::optional<ScreenRegion>, std::vector<Rgba>> shown(std::span<const DisplaySet> sets) {
  Screen screen;
  for (const DisplaySet& set : sets) screen.push(set);
  const auto region = screen.region();
  std::vector<Rgba> pixels(region ? std::size_t{region->width} * region->height : 0);
  screen.draw(pixels);
  return {region, pixels};
}

// One epoch over five display sets, one a second from 1 s: an Epoch
// Start showing objects 1 and 2 (8x4, two colours) in windows 0 and 1, a
// palette update of them, a Normal composition showing object 2 alone
// (defining nothing), an Acquisition Point defining everything again, and
// a composition that clears the screen.
std::vector<DisplaySet> epoch_track() {
  using enum CompositionState;
  const auto bitmap = [](std::uint16_t id) {
    std::vector<std::uint8_t> pixels(32, 1);
    for (std::size_t i = id; i < pixels.size(); i += 3) pixels[i] = 2;
    return ObjectBitmap{id, 0, 8, 4, std::move(pixels)};
  };
  const auto palette = [](std::uint8_t version) {
    return PdsData{
        0, version, {{1, 200, 128, 128, 255}, {2, std::uint8_t(60 + 40 * version), 90, 160, 200}}};
  };
  const struct {
    CompositionState state;
    bool palette_only;
    std::vector<std::uint16_t> shown;
    bool defines;  // windows, palette and objects
  } plan[] = {{EpochStart, false, {1, 2}, true},
              {Normal, true, {1, 2}, false},
              {Normal, false, {2}, false},
              {AcquisitionPoint, false, {1, 2}, true},
              {Normal, false, {}, false}};
  std::vector<DisplaySet> sets;
  for (std::size_t i = 0; i < std::size(plan); ++i) {
    PcsData pcs;
    pcs.video_width = 1920;
    pcs.video_height = 1080;
    pcs.composition_number = static_cast<std::uint16_t>(i);
    pcs.composition_state = plan[i].state;
    pcs.palette_only = plan[i].palette_only;
    for (const std::uint16_t id : plan[i].shown) {
      pcs.objects.push_back({id, static_cast<std::uint8_t>(id - 1),
                             static_cast<std::uint16_t>(800 * id), 900, std::nullopt, false});
    }
    const std::uint64_t pts = (i + 1) * 90'000;
    auto builder = DisplaySetBuilder(pts, pts - 900).pcs(pcs);
    if (plan[i].defines) {
      builder = std::move(builder).wds({{{0, 800, 900, 100, 40}, {1, 1600, 900, 100, 40}}});
    }
    if (plan[i].defines || plan[i].palette_only) {
      builder = std::move(builder).palette(palette(plan[i].palette_only ? 1 : 0));
    }
    if (plan[i].defines) builder = std::move(builder).object(bitmap(1)).object(bitmap(2));
    sets.push_back(*std::move(builder).build());
  }
  return sets;
}

// A subtitle on screen across zero whose display set relies on its epoch:
// at zero it is an Epoch Start that shows, decoded on its own, what it
// showed after the display sets before it, and `capsift check` finds
// nothing in the output.
TEST_F(EditCommands, ASubtitleOnScreenAcrossZeroDecodesOnItsOwn) {
  const std::vector<DisplaySet> input = epoch_track();
  ASSERT_TRUE(write_sup_file(input, dir_ / "epoch.sup"));
  const struct {
    std::string shift;
    std::size_t held;  // the input display set at zero, after those dropped
  } cases[] = {
      {"-2.5", 1},  // a palette update of objects the Epoch Start defined
      {"-3.5", 2},  // a Normal composition that defines nothing
      {"-4.5", 3},  // an Acquisition Point
      {"-1.5", 0},  // the Epoch Start itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shift);
    std::filesystem::remove(dir_ / "out.sup");
    const auto r = run({"retime", "epoch.sup", "-o", "out.sup", "--shift", c.shift});
    const auto size = std::filesystem::file_size(dir_ / "out.sup");
    EXPECT_EQ(mask_times(r.out),
              "Editing all PGS tracks from: epoch.sup\n"
              "Found 1 tracks, " +
                  std::to_string(input.size() - c.held) +
                  " display sets in Ts\n"
                  "  Track 0 -> out.sup (" +
                  std::to_string(size) +
                  " bytes)\n"
                  "Done in Ts total\n");
    EXPECT_EQ(r.err, c.held == 0 ? ""
                                 : "Note: dropped " + std::to_string(c.held) +
                                       (c.held == 1 ? " display set" : " display sets") +
                                       " that would start before zero\n");
    EXPECT_EQ(r.status, 0);

    auto out = extract_display_sets(dir_ / "out.sup", std::nullopt);
    ASSERT_TRUE(out) << out.error().to_string();
    ASSERT_EQ(out->size(), input.size() - c.held);
    EXPECT_EQ(out->front().pts, 0u);
    EXPECT_EQ(out->front().composition_state, CompositionState::EpochStart);
    const auto [region, pixels] = shown(std::span(*out).first(1));
    const auto [want_region, want_pixels] = shown(std::span(input).first(c.held + 1));
    ASSERT_TRUE(region);
    ASSERT_TRUE(want_region);
    EXPECT_EQ(std::tie(region->x, region->y, region->width, region->height),
              std::tie(want_region->x, want_region->y, want_region->width, want_region->height));
    EXPECT_EQ(pixels, want_pixels);

    const auto checked = run({"check", "out.sup"});
    EXPECT_EQ(checked.out,
              "1 track, " + std::to_string(out->size()) + " display sets: no findings\n");
    EXPECT_EQ(checked.status, 0);
    if (const std::string ffmpeg = on_path("ffmpeg"); !ffmpeg.empty()) {
      const auto decoded = ffmpeg_decode(ffmpeg, dir_ / "out.sup");
      EXPECT_EQ(decoded.err, "");
      EXPECT_EQ(decoded.status, 0);
    }
  }
  const auto before = run({"check", "epoch.sup"});
  EXPECT_EQ(before.out, "1 track, 5 display sets: no findings\n");
  if (on_path("ffmpeg").empty())
    GTEST_SKIP() << "ffmpeg is not on PATH: its decoding is not checked";
}

TEST_F(EditCommands, RefusesWhatCannotRun) {
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"retime", "in.sup", "-o", "out.sup"},
       "",
       "Nothing to edit: give --shift, --fps, --sync, --crop, --crop-to, --move-y or --forced\n"},
      {{"retime"},
       "",
       std::string("Usage: capsift retime <file> -o <out> [-t <id>] [--shift TIME] "
                   "[--fps FROM:TO] [--sync A=A2,B=B2]\n")},
      {{"edit", "in.sup", "-o", "out.sup", "--from", "1"}, "", "--from and --to need --forced\n"},
      {{"retime", "in.sup", "-o", "out.sup", "--sync", "1=2,1=3"},
       "",
       "Invalid edit: the sync points must be at different times\n"},
      {{"retime", "in.sup", "-o", "out.sup", "--sync", "1=5,2=3"},
       "",
       "Invalid edit: the sync must keep the display sets in their order\n"},
      {{"edit", "in.sup", "-o", "out.sup", "--crop", "1,1", "--crop-to", "100x100"},
       "",
       "Invalid edit: a crop by lines and a crop to a size cannot be combined\n"},
      {{"edit", "in.sup", "-o", "out.sup", "--forced", "set", "--from", "9", "--to", "2"},
       "",
       "Invalid edit: the forced range ends before it starts\n"},
      // The synthetic track's first window is 200x20.
      {{"edit", "in.sup", "-o", "out.sup", "--crop-to", "50x50"},
       "Editing all PGS tracks from: in.sup\n",
       "Error: encoding error: display set 0 at 1000.000 ms: window 0 is 200x20, larger than the "
       "50x50 frame\n"},
      {{"edit", "in.sup", "-o", "in.sup", "--move-y", "1"},
       "Editing all PGS tracks from: in.sup\nFound 1 tracks, 9 display sets in Ts\n",
       "Error: I/O error: output file in.sup is the input file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const std::string before = read_all(dir_ / "in.sup");
    const auto r = run(c.args);
    EXPECT_EQ(mask_times(r.out), c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.sup"));
    EXPECT_EQ(read_all(dir_ / "in.sup"), before);
  }
}

}  // namespace
}  // namespace capsift::test
