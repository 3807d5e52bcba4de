// tracks, extract and bench on a Matroska sample, run as a user would.
// The extracted files are compared with what mkvextract wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/mask_times.hpp"
#include "support/run.hpp"

namespace capsift::test {
namespace {

// The Matroska sample holds two PGS tracks, English and a forced German one, as the tracks test
// below expects.
const std::string kMks = std::string(CAPSIFT_TESTDATA) + "/mkv/i_subtitles_only.mks";
// Ends in a slash, so expected file names are appended directly.
const std::string kExpected = std::string(CAPSIFT_TESTDATA) + "/mkv/expected/";

// Reads the whole file as bytes; a missing file reads as empty, so a comparison fails instead of
// throwing.
std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class MkvCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep each test's folder apart, even when several test processes
    // run at once.
    dir_ = std::filesystem::temp_directory_path() /
           ("capsift_mkv_cli_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // Removes the folder with everything the commands wrote into it.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  RunResult run(const std::vector<std::string>& args) {
    // Runs capsift in the test's folder, so a relative -o name such as subs.sup is written there.
    return run_capsift(args, {}, dir_.string());
  }

  std::filesystem::path dir_;
};

TEST_F(MkvCommands, TracksListsTheAnnouncedCounts) {
  const auto r = run({"tracks", kMks});
  EXPECT_EQ(r.out,
            "PGS tracks found:\n"
            "  Track 1: language=en, format=Matroska, name=\"English\", display_sets=34, "
            "has_cues=true\n"
            "  Track 2: language=de, format=Matroska, name=\"Deutsch\", forced, "
            "display_sets=27, has_cues=true\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Read as the file system suggests, or as from a local disk or a network
// share: the same bytes either way.
TEST_F(MkvCommands, ExtractMatchesMkvextract) {
  // Each storage mode must give byte for byte the same files.
  for (const char* storage : {"auto", "local", "remote"}) {
    const auto r = run({"extract", kMks, "-o", "subs.sup", "--storage", storage});
    // Timings differ from run to run, so mask_times turns them into "Ts" before the text is
    // compared.
    EXPECT_EQ(mask_times(r.out), "Extracting all PGS tracks from: " + kMks +
                                     "\n"
                                     "Found 2 tracks, 61 display sets in Ts\n"
                                     "  Track 1 -> subs_track1.sup (331437 bytes)\n"
                                     "  Track 2 -> subs_track2.sup (209896 bytes)\n"
                                     "Done in Ts total\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir_ / "subs_track1.sup"),
              read_file(kExpected + "eng_1080p.mkvextract.sup"))
        << storage;
    EXPECT_EQ(read_file(dir_ / "subs_track2.sup"), read_file(kExpected + "ger_720p.mkvextract.sup"))
        << storage;
    // Removing both outputs makes the next storage mode write them afresh; otherwise files left by
    // the previous pass could satisfy its checks.
    std::filesystem::remove(dir_ / "subs_track1.sup");
    std::filesystem::remove(dir_ / "subs_track2.sup");
  }
}

TEST_F(MkvCommands, ExtractOneTrackInATimeRange) {
  // From 0:10 on: the English track's display sets from 10 s.
  const auto r = run({"extract", kMks, "-t", "1", "--start", "10", "-o", "eng.sup"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto all = read_file(kExpected + "eng_1080p.mkvextract.sup");
  const auto part = read_file(dir_ / "eng.sup");
  ASSERT_FALSE(part.empty());
  ASSERT_LT(part.size(), all.size());
  // The tail of the whole track, from the first display set at or after 10 s.
  EXPECT_TRUE(std::equal(part.rbegin(), part.rend(), all.rbegin()));
  // The first segment header holds a big-endian 32-bit PTS in bytes 2 to 5, after the two magic
  // bytes.
  const std::uint32_t first_pts = part[2] << 24 | part[3] << 16 | part[4] << 8 | part[5];
  // 10 s at 90 kHz is 900 000 ticks.
  EXPECT_GE(first_pts, 10u * 90'000);
}

TEST_F(MkvCommands, BenchCountsAreTheSameForBothStrategies) {
  // The per-track figures add up to the totals: 34 + 27 = 61 display sets and 133 + 105 = 238
  // segments.
  const std::string counts =
      "Tracks:        2\n"
      "  Track 1 (en): 34 display sets, 133 segments\n"
      "  Track 2 (de): 27 display sets, 105 segments\n"
      "Total:         61 display sets, 238 segments\n";
  for (const char* strategy : {"auto", "sequential"}) {
    const auto r = run({"bench", kMks, "--strategy", strategy});
    EXPECT_EQ(r.status, 0) << r.err;
    // Searched for rather than matched whole, because the report also holds timings.
    EXPECT_NE(r.out.find(counts), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("Strategy:      ") + strategy + "\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace capsift::test
