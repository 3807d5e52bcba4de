// capsift check through the real executable: exact reports, JSON and exit
// statuses (0 clean, 2 findings, 1 an error).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capsift/builder.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace capsift::test {
namespace {

std::string sample(const std::string& name) {
  return std::string(CAPSIFT_TESTDATA) + "/" + name;
}

// One Normal composition at 1000 ms that shows object 3 in window 0 with
// palette 0, none of them defined (bytes 0 to 44), then 5 bytes that are
// not a segment.
std::vector<std::uint8_t> undefined_parts_sup() {
  PcsData pcs;
  pcs.video_width = 1920;
  pcs.video_height = 1080;
  pcs.objects = {{3, 0, 10, 10, {}, false}};
  auto set = DisplaySetBuilder(90'000, 90'000).pcs(pcs).build();
  std::vector<std::uint8_t> bytes;
  for (const PgsSegment& s : set->segments) s.append_to(bytes);
  bytes.resize(bytes.size() + 5);
  return bytes;
}

TEST(CliCheck, ReportsEachFindingOnALineThenTheSummary) {
  const TempDir dir;
  const auto file = dir.write("parts.sup", undefined_parts_sup()).string();
  const auto r = run_capsift({"check", file});
  EXPECT_EQ(r.out,
            "Track 0, display set 0 at 1000.0000 ms: undefined_palette: palette 0 is not defined "
            "in this epoch\n"
            "Track 0, display set 0 at 1000.0000 ms: undefined_window: object 3 is placed in "
            "window 0, which is not defined in this epoch\n"
            "Track 0, display set 0 at 1000.0000 ms: undefined_object: object 3 is not defined "
            "in this epoch\n"
            "Track 0: trailing_bytes: 5 bytes at offset 45 to the end of the file are not a "
            "segment\n"
            "1 track, 1 display set: 4 findings\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
}

TEST(CliCheck, JsonDocument) {
  const TempDir dir;
  const auto file = dir.write("parts.sup", undefined_parts_sup()).string();
  const auto r = run_capsift({"check", file, "--json"});
  EXPECT_EQ(r.out,
            "{\"schema\":1,\"tracks\":[{\"id\":0,\"display_sets\":1,\"findings\":["
            "{\"index\":0,\"pts_ms\":1000.0000,\"kind\":\"undefined_palette\","
            "\"message\":\"palette 0 is not defined in this epoch\"},"
            "{\"index\":0,\"pts_ms\":1000.0000,\"kind\":\"undefined_window\","
            "\"message\":\"object 3 is placed in window 0, which is not defined in this epoch\"},"
            "{\"index\":0,\"pts_ms\":1000.0000,\"kind\":\"undefined_object\","
            "\"message\":\"object 3 is not defined in this epoch\"},"
            "{\"index\":null,\"pts_ms\":null,\"kind\":\"trailing_bytes\","
            "\"message\":\"5 bytes at offset 45 to the end of the file are not a segment\"}"
            "]}]}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
}

struct CleanCase {
  std::vector<std::string> args;  // after "check"
  std::string out;
};

TEST(CliCheck, CleanSamplesEndWithStatusZero) {
  const CleanCase cases[] = {
      {{sample("eng_1080p.sup")}, "1 track, 34 display sets: no findings\n"},
      {{sample("ger_720p.sup")}, "1 track, 27 display sets: no findings\n"},
      {{sample("fre_576p.sup"), "-t", "0"}, "1 track, 22 display sets: no findings\n"},
      {{sample("mkv/c_no_cues.mkv")}, "2 tracks, 61 display sets: no findings\n"},
      {{sample("ts/eng_ger.ts")}, "2 tracks, 61 display sets: no findings\n"},
      {{sample("ts/eng_ger.m2ts"), "-t", "4609", "--json"},
       "{\"schema\":1,\"tracks\":[{\"id\":4609,\"display_sets\":27,\"findings\":[]}]}\n"},
      {{sample("mkv/i_subtitles_only.mks"), "--json"},
       "{\"schema\":1,\"tracks\":[{\"id\":1,\"display_sets\":34,\"findings\":[]},"
       "{\"id\":2,\"display_sets\":27,\"findings\":[]}]}\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_capsift(args);
    EXPECT_EQ(r.out, c.out) << c.args.front();
    EXPECT_EQ(r.err, "") << c.args.front();
    EXPECT_EQ(r.status, 0) << c.args.front();
  }
}

TEST(CliCheck, ATrackTheFileDoesNotHaveIsAnError) {
  const auto r = run_capsift({"check", sample("fre_576p.sup"), "-t", "9"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: track 9 not found\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace capsift::test
