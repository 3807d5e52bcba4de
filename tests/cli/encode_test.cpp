// capsift encode, run as a user would: NDJSON on standard input, exact
// messages on standard error, exit status, and the files it leaves behind
// (none at all when a record is bad).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace capsift::test {
namespace {

// A display-set record with `fields` spliced in before the objects; the
// defaults give one epoch start with a 2x1 object of pixels 1, 1.
std::string display_set(
    const std::string& track = "0", const std::string& pts = "90000",
    const std::string& objects = R"([{"id":0,"version":0,"width":2,"height":1,"bitmap":"AQE="}])") {
  // Track and PTS are spliced in as raw JSON text, so callers pass numbers as strings. Each record
  // ends in a newline, so records can be joined into NDJSON by plain concatenation.
  return R"({"type":"display_set","track_id":)" + track + R"(,"pts":)" + pts +
         R"(,"composition":{"number":1,"state":"epoch_start","video_width":1920,)"
         R"("video_height":1080,"palette_only":false,"palette_id":0,"objects":[{"object_id":0,)"
         R"("window_id":0,"x":100,"y":900,"crop":null}]},"windows":[{"id":0,"x":100,"y":900,)"
         R"("width":2,"height":1}],"palettes":[{"id":0,"version":0,"entries":[{"id":1,)"
         R"("luminance":235,"cr":128,"cb":128,"alpha":255}]}],"objects":)" +
         objects + "}\n";
}

// The .sup bytes of display_set() at PTS 90000: PCS, WDS, PDS, ODS, END.
const std::size_t kOneSetSize = (13 + 19) + (13 + 10) + (13 + 7) + (13 + 15) + 13;

// Each test gets a fresh TempDir. Every run happens in it, so files() and size() see exactly what
// the command left behind.
class Encode : public ::testing::Test {
 protected:
  // Prepends the subcommand and runs in the fixture's directory, so a relative -o path such as
  // "out.sup" lands inside dir_.
  RunResult encode(std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), "encode");
    return run_capsift(args, input, dir_.path().string());
  }
  // Counts every entry below dir_ recursively, directories included. A test that creates a
  // subdirectory therefore cannot expect zero. A result of 0 proves that not even an empty output
  // file was created.
  std::size_t files() const {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::recursive_directory_iterator(dir_.path()), {}));
  }
  // file_size throws if the file does not exist, so a missing output fails the test with an
  // exception rather than a wrong size.
  std::uintmax_t size(const std::string& name) const {
    return std::filesystem::file_size(dir_.path() / name);
  }

  TempDir dir_;
};

// The tracks record and the whitespace-only line must be passed over silently: the only
// standard-error line is the summary. With a single track, the name given to -o is used unchanged.
TEST_F(Encode, OneTrackGoesToTheOutputPath) {
  const std::string tracks = R"({"type":"tracks","tracks":[]})"
                             "\n";
  const auto r = encode({"-o", "out.sup"}, tracks + "\n  \t\n" + display_set());
  EXPECT_EQ(r.err, "Encoded 1 display sets (track 0) to out.sup (" + std::to_string(kOneSetSize) +
                       " bytes)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  // kOneSetSize is 32 + 23 + 20 + 28 + 13 = 116 bytes. Each of the five segments has a 13-byte
  // header plus its payload.
  EXPECT_EQ(size("out.sup"), kOneSetSize);
  EXPECT_EQ(files(), 1u);
}

// With more than one track, each track's file gets "_track<id>" before the extension. The report
// lists tracks in order of first appearance, so 5 comes before 3. Track 5 holds two display sets,
// so its file is twice kOneSetSize.
TEST_F(Encode, SeveralTracksAreNamedPerTrack) {
  std::filesystem::create_directory(dir_.path() / "dir");
  const std::string input = display_set("5") + display_set("3") + display_set("5", "180000");
  auto r = encode({"-o", "dir/subs.sup"}, input);
  EXPECT_EQ(r.err, "  Track 5 -> dir/subs_track5.sup (2 display sets, " +
                       std::to_string(2 * kOneSetSize) +
                       " bytes)\n"
                       "  Track 3 -> dir/subs_track3.sup (1 display sets, " +
                       std::to_string(kOneSetSize) +
                       " bytes)\n"
                       "Encoded 3 display sets across 2 tracks\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(size("dir/subs_track5.sup"), 2 * kOneSetSize);
  EXPECT_EQ(size("dir/subs_track3.sup"), kOneSetSize);

  // When -o/--output is given twice, the last value wins and x.sup is never created. The name
  // "subs" has no extension, yet the per-track files still end in ".sup".
  r = encode({"--output", "x.sup", "-o", "subs"}, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("  Track 3 -> subs_track3.sup (1 display sets, "), std::string::npos);
  EXPECT_EQ(size("subs_track5.sup"), 2 * kOneSetSize);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x.sup"));
}

// Warnings carry the 1-based input line. Unknown record types are skipped and are not counted in
// the closing summary. Null-composition sets are both warned about and counted.
TEST_F(Encode, SkippedRecords) {
  const std::string header = R"({"type":"header","total_display_sets":1})"
                             "\n";
  const std::string null_set = R"({"type":"display_set","pts":1,"composition":null})"
                               "\n";
  auto r = encode({"-o", "out.sup"}, header + null_set + display_set() + null_set);
  EXPECT_EQ(r.err,
            "line 1: skipping unknown type 'header'\n"
            "line 2: skipping display set with null composition\n"
            "line 4: skipping display set with null composition\n"
            "Encoded 1 display sets (track 0) to out.sup (" +
                std::to_string(kOneSetSize) +
                " bytes)\n"
                "Skipped 2 display sets with null composition\n");
  EXPECT_EQ(r.status, 0);

  r = encode({"-o", "none.sup"}, null_set + R"({"type":"display_set","pts":2})");
  EXPECT_EQ(r.err,
            "line 1: skipping display set with null composition\n"
            "line 2: skipping display set with null composition\n"
            "No display sets found in input.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "none.sup"));
}

TEST_F(Encode, BadRecordsEndTheCommandAndWriteNothing) {
  const std::string c = R"("composition":{"number":1,"state":"normal","video_width":1,)"
                        R"("video_height":1,"palette_only":false,"palette_id":0})";
  const std::string set = R"({"type":"display_set","pts":0,)";
  struct Case {
    std::string record;
    std::string message;
  };
  // Each message names the first problem found, so a case leaves out only the field or type it
  // tests. For example, "[1,]" has its ']' at offset 6 after three spaces, "[1,2]" parses but has
  // no 'type', and a 2x2 bitmap must be exactly 4 bytes.
  const Case cases[] = {
      {R"({"type":"display_set",)", "line 2: expected '\"' at offset 22"},
      {R"({"type":"display_set)", "line 2: unterminated string"},
      {R"({"type":"display_set" "pts":1})", "line 2: expected ',' or '}' at offset 22"},
      {"   [1,]", "line 2: unexpected character ']' at offset 6"},
      {"[1,2]", "line 2: missing 'type' field"},
      {R"({"type":5})", "line 2: missing 'type' field"},
      {R"({"type":"display_set"})", "line 2: missing 'pts' or 'pts_ms'"},
      {R"({"type":"display_set","pts":"1"})", "line 2: 'pts' is not a number"},
      {R"({"type":"display_set","pts_ms":true})", "line 2: 'pts_ms' is not a number"},
      {set + R"("composition":{}})", "line 2: missing field 'state'"},
      {set + R"("composition":7})", "line 2: missing field 'state'"},
      {set + R"("composition":{"state":1}})", "line 2: 'state' is not a string"},
      {set + R"("composition":{"state":"Normal"}})", "line 2: unknown composition state 'Normal'"},
      {set + R"("composition":{"state":"normal","objects":[{"crop":{"x":1}}]}})",
       "line 2: missing field 'y'"},
      {set + R"("composition":{"state":"normal","objects":[{"crop":3}]}})",
       "line 2: missing field 'x'"},
      {set + R"("composition":{"state":"normal","objects":[{"object_id":0}]}})",
       "line 2: missing field 'window_id'"},
      {set + R"("composition":{"state":"normal","video_width":1}})",
       "line 2: missing field 'video_height'"},
      {set + R"("composition":{"state":"normal","video_width":1,"video_height":1,"number":"1"}})",
       "line 2: field 'number' is not a number"},
      {set + R"("composition":{"state":"normal","video_width":1,"video_height":1,"number":1}})",
       "line 2: missing field 'palette_only'"},
      {set + R"("composition":{"state":"normal","video_width":1,"video_height":1,"number":1,)"
             R"("palette_only":0}})",
       "line 2: 'palette_only' is not a boolean"},
      {set + R"("composition":{"state":"normal","video_width":1,"video_height":1,"number":1,)"
             R"("palette_only":true}})",
       "line 2: missing field 'palette_id'"},
      {set + c + R"(,"windows":[{"id":0,"x":0,"y":0,"width":1}]})",
       "line 2: missing field 'height'"},
      {set + c + R"(,"palettes":[{"id":0}]})", "line 2: missing field 'entries'"},
      {set + c + R"(,"palettes":[{"entries":{}}]})", "line 2: 'entries' is not an array"},
      {set + c + R"(,"palettes":[{"entries":[{"id":1,"luminance":2,"cr":3,"cb":4}]}]})",
       "line 2: missing field 'alpha'"},
      {set + c + R"(,"palettes":[{"entries":[],"id":1}]})", "line 2: missing field 'version'"},
      {set + c + R"(,"objects":[{"id":4,"version":0,"width":2,"height":2}]})",
       "line 2: missing field 'bitmap'"},
      {set + c + R"(,"objects":[{"id":4,"version":0,"width":2,"height":2,"bitmap":null}]})",
       "line 2: object 4 has null bitmap, cannot encode"},
      {set + c + R"(,"objects":[{"id":4,"version":0,"width":2,"height":2,"bitmap":[]}]})",
       "line 2: 'bitmap' is not a string"},
      {set + c + R"(,"objects":[{"id":4,"version":0,"width":2,"height":2,"bitmap":"AQ E="}]})",
       "line 2: object 4 bitmap decode failed: invalid base64 character: ' '"},
      {set + c + R"(,"objects":[{"id":4,"version":0,"width":2,"height":2,"bitmap":"AQEBAQE="}]})",
       "line 2: object 4 bitmap size mismatch: got 5 bytes, expected 4 (2x2)"},
      {set + R"("composition":{"state":"normal","objects":[{"object_id":0,"window_id":0,"x":0,)"
             R"("y":0,"forced":1}]}})",
       "line 2: 'forced' is not a boolean"},
      {set + R"("composition":{"state":"normal","video_width":1,"video_height":1,"number":1,)"
             R"("palette_only":true,"palette_id":0,"frame_rate":"0x20"}})",
       "line 2: field 'frame_rate' is not a number"},
      {set + c + R"(,"segment_times":{}})",
       "line 2: 'segment_times' is not an array of [pts, dts] pairs"},
      {set + c + R"(,"segment_times":[[0,0],[0]]})",
       "line 2: 'segment_times' is not an array of [pts, dts] pairs"},
      {set + c + R"(,"segment_times":[[0,0],[0,0,0]]})",
       "line 2: 'segment_times' is not an array of [pts, dts] pairs"},
      {set + c + R"(,"segment_times":[[0,0],[0,null]]})",
       "line 2: 'segment_times' is not an array of [pts, dts] pairs"},
      {set + c + R"(,"segment_times":[[1,0],[0,0]]})",
       "line 2: 'segment_times' gives the composition PTS 1, not the record's 'pts' 0"},
  };
  for (const auto& k : cases) {
    // A good record first: nothing is written even though it was read.
    const auto r = encode({"-o", "out.sup"}, display_set() + k.record + "\n" + display_set());
    // The offending record is streamed with the failure so a broken case can be identified inside
    // the loop.
    EXPECT_EQ(r.err, "Error: encoding error: " + k.message + "\n") << k.record;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(files(), 0u) << k.record;
  }
}

// A "segment_times" list that does not match the rebuilt segments one for
// one cannot be placed: the display set is still written, at its own time,
// and the message says so.
TEST_F(Encode, SegmentTimesOfAnotherLengthAreSetAside) {
  // size() - 2 is just before the closing "}\n", so the field is added to the top-level object
  // rather than nested inside "objects".
  std::string record = display_set();
  record.insert(record.size() - 2, R"(,"segment_times":[[90000,1],[90000,2]])");
  const auto r = encode({"-o", "out.sup"}, record);
  EXPECT_EQ(r.err,
            "line 1: 'segment_times' lists 2 segments, the display set has 5; every segment "
            "takes the display set's time\n"
            "Encoded 1 display sets (track 0) to out.sup (" +
                std::to_string(kOneSetSize) + " bytes)\n");
  EXPECT_EQ(r.status, 0);
  std::ifstream in(dir_.path() / "out.sup", std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  // Every segment starts with "PG". The loop steps from one "PG" to the next until find returns
  // npos, which is larger than any size.
  for (std::size_t at = 0; at < bytes.size(); at = bytes.find("PG", at + 1)) {
    // The 8 bytes after "PG" are the big-endian 32-bit PTS and DTS. 0x00015F90 is 90000, the
    // record's own PTS, and DTS is 0. Neither takes the listed 1 or 2.
    EXPECT_EQ(bytes.substr(at + 2, 8), std::string("\x00\x01\x5F\x90\x00\x00\x00\x00", 8)) << at;
  }
}

TEST_F(Encode, InputThatIsNotUtf8) {
  const auto r = encode({"-o", "out.sup"}, display_set() + "{\"type\":\"\xff\"}\n");
  EXPECT_EQ(r.err, "Error: I/O error: stream did not contain valid UTF-8\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(files(), 0u);
}

// These runs call run_capsift directly, so "encode" is part of the args. With no -o the usage text
// is printed, and a bare positional argument is rejected as an unknown option. In every case the
// status is 1 and no file exists.
TEST_F(Encode, Arguments) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"encode"},
       "Usage: capsift encode -o <output.sup>\n"
       "  Reads NDJSON from stdin (same format as 'capsift stream' output)\n"},
      {{"encode", "-o"}, "Missing value for -o\n"},
      {{"encode", "out.sup"}, "Unknown option: out.sup\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_capsift(c.args, display_set(), dir_.path().string());
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(files(), 0u);
  }
}

}  // namespace
}  // namespace capsift::test
