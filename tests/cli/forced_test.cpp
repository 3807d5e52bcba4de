// Forced subtitles from the command line: tracks --count, and extract and
// stream with --forced-only, on a track with forced and unforced events.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "capsift/sup_writer.hpp"
#include "ndjson/json.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "support/tools.hpp"
#include "synth/forced.hpp"

namespace capsift::test {
namespace {

const std::string kMks = std::string(CAPSIFT_TESTDATA) + "/mkv/i_subtitles_only.mks";

class Forced : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(write_sup_file(synth::forced_test_track(), dir_ / "mixed.sup"));
  }
  RunResult run(const std::vector<std::string>& args) {
    return run_capsift(args, {}, dir_.string());
  }

  TempDir temp_;
  const std::filesystem::path& dir_ = temp_.path();
};

TEST_F(Forced, TracksCount) {
  const auto text = run({"tracks", "--count", "mixed.sup"});
  EXPECT_EQ(text.out,
            "PGS tracks found:\n"
            "  Track 0: language=unknown, format=Sup\n"
            "    9 display sets, 4 forced, 0:00:01.000 to 0:00:09.000\n");
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.status, 0);

  // Through the Matroska reader: the counts are what extract finds.
  const auto mkv = run({"tracks", kMks, "--count"});
  EXPECT_EQ(mkv.status, 0);
  EXPECT_NE(mkv.out.find("    34 display sets, 7 forced, 0:00:01.543 to 0:00:22.606\n"),
            std::string::npos)
      << mkv.out;
  EXPECT_NE(mkv.out.find("    27 display sets, 8 forced, 0:00:02.419 to 0:00:23.315\n"),
            std::string::npos)
      << mkv.out;

  const auto json = run({"tracks", "--json", "--count", "mixed.sup"});
  EXPECT_EQ(json.status, 0);
  auto doc = cli::json_parse_value(json.out, 0);
  ASSERT_TRUE(doc) << json.out;
  const cli::JsonValue& track =
      (*(*doc->value.find("files")->as_array())[0].find("tracks")->as_array())[0];
  EXPECT_EQ(track.find("display_sets")->as_number(), 9.0);
  EXPECT_EQ(track.find("forced_display_sets")->as_number(), 4.0);
  EXPECT_EQ(track.find("first_ms")->as_number(), 1000.0);
  EXPECT_EQ(track.find("last_ms")->as_number(), 9000.0);
}

// The forced-only .sup holds the four forced events and the two display
// sets that clear them, each forced event standing on its own, and FFmpeg
// decodes it without a complaint.
TEST_F(Forced, ExtractAndStreamForcedOnly) {
  const auto r = run({"extract", "mixed.sup", "--forced-only", "-o", "forced.sup"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto counted = run({"tracks", "--count", "forced.sup"});
  EXPECT_NE(counted.out.find("    6 display sets, 4 forced, 0:00:03.000 to 0:00:08.000\n"),
            std::string::npos)
      << counted.out;

  const auto streamed = run({"stream", "mixed.sup", "--forced-only"});
  EXPECT_EQ(streamed.status, 0);
  EXPECT_EQ(std::ranges::count(streamed.out, '\n'), 1 + 6);
  const auto again = run({"stream", "forced.sup"});
  EXPECT_EQ(streamed.out, again.out);  // the same display sets, decoded alike

  // The Matroska sample's tracks each hold a few forced events.
  const auto mkv = run({"extract", kMks, "--forced-only", "-o", "mkv/{id}.sup"});
  ASSERT_EQ(mkv.status, 0) << mkv.err;
  for (const auto& [id, forced] : {std::pair{"1", "7"}, std::pair{"2", "8"}}) {
    const auto c = run({"tracks", "--count", std::string("mkv/") + id + ".sup"});
    EXPECT_NE(c.out.find(std::string(", ") + forced + " forced, "), std::string::npos) << c.out;
  }

  const std::string ffmpeg = on_path("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not on PATH: the decoding check needs it";
  for (const auto* sup : {"forced.sup", "mkv/1.sup", "mkv/2.sup"}) {
    const auto decoded = ffmpeg_decode(ffmpeg, dir_ / sup);
    EXPECT_EQ(decoded.err, "") << sup;
    EXPECT_EQ(decoded.status, 0) << sup;
  }
}

}  // namespace
}  // namespace capsift::test
