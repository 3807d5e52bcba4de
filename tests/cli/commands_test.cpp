// tracks, extract and bench on the shipped .sup sample and on damaged files,
// run as a user would: exact standard output and error, and exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

#include "capsift/api.hpp"
#include "support/mask_times.hpp"
#include "support/run.hpp"
#include "support/tools.hpp"
#include "support/temp_file.hpp"
#include "synth/pgs.hpp"

namespace capsift::test {
namespace {

using namespace synth;

const std::string kSample = std::string(CAPSIFT_TESTDATA) + "/fre_576p.sup";

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("capsift_cli_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const Bytes& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return (dir_ / name).string();
  }
  RunResult run(const std::vector<std::string>& args) {
    return run_capsift(args, {}, dir_.string());
  }

  std::filesystem::path dir_;
};

TEST_F(Commands, TracksOnSup) {
  const auto r = run({"tracks", kSample});
  EXPECT_EQ(r.out, "PGS tracks found:\n  Track 0: language=unknown, format=Sup\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Commands, ExtractAllIsByteIdentical) {
  const auto r = run({"extract", kSample, "-o", "out.sup"});
  EXPECT_EQ(mask_times(r.out), "Extracting all PGS tracks from: " + kSample +
                                   "\n"
                                   "Found 1 tracks, 22 display sets in Ts\n"
                                   "  Track 0 -> out.sup (158634 bytes)\n"
                                   "Done in Ts total\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir_ / "out.sup"), read_file(kSample));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out_track0.sup"));
}

// A real stream cut short after its last object, without the final END:
// its last display set is kept, so extraction reproduces the file, and the
// header of `stream` counts what its records then show.
TEST_F(Commands, CutShortStreamKeepsItsLastDisplaySet) {
  Bytes cut = read_file(kSample);
  ASSERT_EQ(cut[cut.size() - 13 + 10], kEnd);
  cut.resize(cut.size() - 13);
  const std::string input = write("cut.sup", cut);
  const auto r = run({"extract", input, "-o", "out.sup"});
  EXPECT_EQ(mask_times(r.out), "Extracting all PGS tracks from: " + input +
                                   "\n"
                                   "Found 1 tracks, 22 display sets in Ts\n"
                                   "  Track 0 -> out.sup (158621 bytes)\n"
                                   "Done in Ts total\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir_ / "out.sup"), cut);

  const auto streamed = run({"stream", input, "--with-header"});
  EXPECT_EQ(streamed.status, 0);
  EXPECT_NE(streamed.out.find("{\"type\":\"header\",\"total_display_sets\":22,"),
            std::string::npos);
  EXPECT_EQ(std::ranges::count(streamed.out, '\n'), 2 + 22);
}

// The display sets of the sample with pts_ms in [start, end], as a file;
// when the first of them is a Normal composition, from the last Epoch Start
// or Acquisition Point before it on.
Bytes sample_between(double start_ms, double end_ms, std::size_t* count) {
  auto sets = extract_display_sets(kSample, 0);
  EXPECT_TRUE(sets.has_value());
  std::size_t first = 0;
  while (first < sets->size() && (*sets)[first].pts_ms < start_ms) ++first;
  if (first < sets->size() && (*sets)[first].composition_state == CompositionState::Normal) {
    for (std::size_t k = first; k-- > 0;) {
      if ((*sets)[k].composition_state != CompositionState::Normal) {
        first = k;
        break;
      }
    }
  }
  Bytes out;
  *count = 0;
  for (std::size_t k = first; k < sets->size() && (*sets)[k].pts_ms <= end_ms; ++k) {
    ++*count;
    for (const auto& segment : (*sets)[k].segments) append(out, segment.to_bytes());
  }
  return out;
}

TEST_F(Commands, TimeRangeSelectsExactly) {
  struct Case {
    const char* start;
    const char* end;
    double start_ms, end_ms;
  };
  // The sample's display sets lie between 2.5 s and 24 s. From 20 s and
  // from 12.6 s the first set in range is a Normal composition: the range
  // begins at the epoch start before it.
  const Case cases[] = {{"5", "15", 5'000, 15'000},
                        {"0:07.5", "0:0:19.25", 7'500, 19'250},
                        {"0", "1e1", 0, 10'000},
                        {"20", "1:00", 20'000, 60'000},
                        {"12.6", "13", 12'600, 13'000}};
  for (const auto& c : cases) {
    std::size_t count = 0;
    const Bytes expected = sample_between(c.start_ms, c.end_ms, &count);
    ASSERT_GT(count, 0u) << c.start;
    for (const bool one_track : {false, true}) {
      std::vector<std::string> args = {"extract", kSample, "-o",    "range.sup",
                                       "--start", c.start, "--end", c.end};
      if (one_track) args.insert(args.end(), {"-t", "0"});
      const auto r = run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(dir_ / "range.sup"), expected) << c.start << " " << c.end;
      const std::string found = one_track
                                    ? "Found " + std::to_string(count) + " display sets ("
                                    : "Found 1 tracks, " + std::to_string(count) + " display sets";
      EXPECT_NE(r.out.find(found), std::string::npos) << r.out;
    }
  }
}

// From 12.6 s the sample's first display set is a palette update of the
// subtitle shown since 11.2 s: the cut begins at that subtitle's epoch start
// and decodes on its own.
TEST_F(Commands, CutInsideAnEpochDecodes) {
  const auto r = run({"extract", kSample, "-o", "cut.sup", "--start", "12.6"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes sample = read_file(kSample);
  const Bytes cut = read_file(dir_ / "cut.sup");
  ASSERT_GT(cut.size(), kPgsHeaderSize + 7);
  EXPECT_EQ(cut[10], kPcs);
  EXPECT_EQ(cut[kPgsHeaderSize + 7], 0x80);  // an epoch start
  const std::size_t epoch_start = 27'258;    // the display set at 11.219 s
  EXPECT_EQ(cut, Bytes(sample.begin() + epoch_start, sample.end()));

  const std::string ffmpeg = on_path("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not on PATH: the decoding check needs it";
  const auto decoded = ffmpeg_decode(ffmpeg, dir_ / "cut.sup");
  EXPECT_EQ(decoded.err, "");
  EXPECT_EQ(decoded.status, 0);
  // Cut at the palette update itself, as a plain time filter would, the
  // stream names an object FFmpeg has never seen.
  const std::size_t palette_update = 34'622;  // the display set at 12.637 s
  const std::string naive =
      write("naive.sup", Bytes(sample.begin() + palette_update, sample.end()));
  EXPECT_NE(ffmpeg_decode(ffmpeg, naive).err.find("Invalid object id"), std::string::npos);
}

TEST_F(Commands, ExtractEdgeCases) {
  auto r = run({"extract", kSample, "-o", "none.sup", "--start", "10:00", "--end", "9:00"});
  EXPECT_EQ(r.out, "Extracting all PGS tracks from: " + kSample +
                       "\nNo PGS display sets found in the requested time range.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.sup"));

  // A track that exists but has nothing in the range still gets its file.
  r = run({"extract", kSample, "-t", "0", "-o", "zero.sup", "--start", "10:00"});
  EXPECT_EQ(mask_times(r.out), "Extracting PGS track 0 from: " + kSample +
                                   "\n"
                                   "Found 0 display sets (0 segments) in Ts\n"
                                   "Written to: zero.sup (0 bytes) in Ts total\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "zero.sup"), 0u);

  // A track that does not exist is an error, before anything is written.
  r = run({"extract", kSample, "-t", "7", "-o", "seven.sup"});
  EXPECT_EQ(r.out, "Extracting PGS track 7 from: " + kSample + "\n");
  EXPECT_EQ(r.err, "Error: track 7 not found\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "seven.sup"));

  r = run({"extract", kSample, "-t", "0,0", "-o", "x.sup"});
  EXPECT_EQ(mask_times(r.out), "Extracting PGS tracks [0, 0] from: " + kSample +
                                   "\n"
                                   "Found 1 tracks, 22 display sets in Ts\n"
                                   "  Track 0 -> x.sup (158634 bytes)\n"
                                   "Done in Ts total\n");

  // A file without one display set: segments that no PCS opened.
  Bytes strays = sup_segment(kOds, 1, Bytes(20, 0));
  append(strays, sup_segment(kEnd, 1, Bytes{}));
  const std::string empty = write("empty.sup", strays);
  r = run({"extract", empty, "-o", "e.sup"});
  EXPECT_EQ(r.out, "Extracting all PGS tracks from: " + empty + "\nNo PGS display sets found.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "e.sup"));
}

TEST_F(Commands, Bench) {
  for (const char* strategy : {"auto", "sequential"}) {
    const auto r = run({"bench", kSample, "-s", strategy});
    EXPECT_EQ(mask_times(r.out), "File:          " + kSample + "\n" + "Strategy:      " + strategy +
                                     "\n" +
                                     "File size:     158634 (0.15 MB)\n"
                                     "Bytes read:    158639 (0.15 MB)\n"
                                     "Read ratio:    100.00%\n"
                                     "Tracks:        1\n"
                                     "  Track 0 (unknown): 22 display sets, 98 segments\n"
                                     "Total:         22 display sets, 98 segments\n"
                                     "Time:          Ts\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  const auto r = run({"bench", write("empty.sup", sup_segment(kEnd, 1, Bytes{}))});
  EXPECT_NE(r.out.find("Tracks:        1\nTotal:         0 display sets, 0 segments\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Commands, DamagedInputGivesOneErrorLine) {
  const Bytes one = sup_display_set(90'000);
  Bytes bad_magic = one;
  append(bad_magic, Bytes{'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0x16, 0, 0});
  Bytes bad_type = one;
  append(bad_type, sup_segment(0x81, 0, Bytes{}));
  Bytes cut_header = one;
  append(cut_header, Bytes{0x50, 0x47, 0, 0});
  Bytes cut_payload = one;
  Bytes ods = sup_segment(kOds, 1, Bytes(100, 1));
  ods.resize(50);
  append(cut_payload, ods);
  struct Case {
    std::string file;
    std::string error;
    bool whole_set_first = false;  // the damage follows one whole display set
  };
  const Case cases[] = {
      {(dir_ / "missing.sup").string(), "I/O error: No such file or directory (os error 2)"},
      {write("four.sup", Bytes{0x50, 0x47, 0, 0}), "I/O error: failed to fill whole buffer"},
      {write("text.sup", Bytes(100, 'a')), "unknown container format"},
      {write("magic.sup", bad_magic), "invalid PGS: expected PG magic (0x5047), got 0x4142", true},
      {write("type.sup", bad_type), "invalid PGS: unknown segment type 0x81", true},
      {write("header.sup", cut_header), "I/O error: unexpected EOF in middle of read", true},
      {write("payload.sup", cut_payload), "I/O error: failed to fill whole buffer", true},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"extract", c.file, "-o", "o.sup"},
          std::vector<std::string>{"extract", c.file, "-t", "0", "-o", "o.sup"},
          std::vector<std::string>{"bench", c.file}}) {
      std::filesystem::remove(dir_ / "o.sup");
      const auto r = run(args);
      EXPECT_EQ(r.err, "Error: " + c.error + "\n") << c.file;
      EXPECT_EQ(r.status, 1) << c.file;
      // What came before the damage is written and reported; nothing else.
      if (args[0] != "extract") continue;
      EXPECT_EQ(std::filesystem::exists(dir_ / "o.sup"), c.whole_set_first) << c.file;
      if (!c.whole_set_first) continue;
      EXPECT_EQ(read_file(dir_ / "o.sup"), one) << c.file;
      const std::string report = args.size() == 4 ? "Found 1 tracks, 1 display sets in Ts\n"
                                                    "  Track 0 -> o.sup (109 bytes)\n"
                                                  : "Found 1 display sets (5 segments) in Ts\n"
                                                    "Written to: o.sup (109 bytes) in Ts total\n";
      EXPECT_EQ(mask_times(r.out.substr(r.out.find('\n') + 1)), report) << c.file;
    }
  }
  EXPECT_EQ(run({"tracks", (dir_ / "missing.sup").string()}).err,
            "Error: I/O error: No such file or directory (os error 2)\n");
  EXPECT_EQ(run({"tracks", write("text2.sup", Bytes(100, 'a'))}).err,
            "Error: unknown container format\n");
}

TEST_F(Commands, NeverOverwritesItsInput) {
  const Bytes original = read_file(kSample);
  const std::string input = write("in.sup", original);
  std::filesystem::create_directories(dir_ / "sub");
  std::filesystem::create_symlink(dir_ / "in.sup", dir_ / "link.sup");
  for (const std::string& output :
       {input, std::string("in.sup"), std::string("./sub/../in.sup"), std::string("link.sup")}) {
    for (const bool one_track : {false, true}) {
      std::vector<std::string> args = {"extract", "in.sup", "-o", output};
      if (one_track) args.insert(args.end(), {"-t", "0"});
      const auto r = run(args);
      EXPECT_EQ(r.err, "Error: I/O error: output file " + output + " is the input file\n");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(read_file(input), original) << output;
    }
  }
}

}  // namespace
}  // namespace capsift::test
