// capsift stream, run as a user would: exact NDJSON on standard output,
// messages on standard error, exit status; also into a pipe that closes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "capsift/payload.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "synth/pgs.hpp"

namespace capsift::test {
namespace {

using namespace synth;

const std::string kSample = std::string(CAPSIFT_TESTDATA) + "/fre_576p.sup";
const std::string kSupTrack =
    R"({"type":"tracks","tracks":[{"track_id":0,"language":null,"container":"Sup","name":null,)"
    R"("is_default":null,"is_forced":null,"display_set_count":null,"indexed":null}]})"
    "\n";

void add(Bytes& file, SegmentType type, std::uint32_t pts, const Bytes& payload) {
  append(file, sup_segment(static_cast<std::uint8_t>(type), pts, payload));
}

// A display set at `pts` with one 2x1 object of pixels 1, 1, placed at
// (100, 900) on a 1920x1080 plane.
Bytes example_display_set(std::uint32_t pts) {
  PcsData pcs;
  pcs.video_width = 1920;
  pcs.video_height = 1080;
  pcs.composition_number = 1;
  pcs.composition_state = CompositionState::EpochStart;
  pcs.objects.push_back({0, 0, 100, 900, {}});
  OdsData ods{0, 0, ObjectSequence::Complete, 8, 2, 1, {0x01, 0x01, 0x00, 0x00}};
  Bytes file;
  add(file, SegmentType::Pcs, pts, pcs.to_bytes());
  add(file, SegmentType::Wds, pts, WdsData{{{0, 100, 900, 2, 1}}}.to_bytes());
  add(file, SegmentType::Pds, pts, PdsData{0, 0, {{1, 235, 128, 128, 255}}}.to_bytes());
  add(file, SegmentType::Ods, pts, ods.to_bytes());
  add(file, SegmentType::End, pts, {});
  return file;
}

const std::string kExampleLine =
    R"({"type":"display_set","track_id":0,"index":0,"pts":90000,"pts_ms":1000.0000,)"
    R"("composition":{"number":1,"state":"epoch_start","video_width":1920,"video_height":1080,)"
    R"("frame_rate":16,"palette_only":false,"palette_id":0,"objects":[{"object_id":0,)"
    R"("window_id":0,"x":100,"y":900,"crop":null,"forced":false}]},"windows":[{"id":0,"x":100,)"
    R"("y":900,"width":2,"height":1}],)"
    R"("palettes":[{"id":0,"version":0,"entries":[{"id":1,"luminance":235,"cr":128,"cb":128,)"
    R"("alpha":255}]}],"objects":[{"id":0,"version":0,"sequence":"complete","data_length":8,)"
    R"("width":2,"height":1,"bitmap":"AQE="}]})"
    "\n";

TEST(Stream, ExampleDisplaySetByteForByte) {
  const TempDir dir;
  const auto path = dir.write("one.sup", example_display_set(90000));
  const auto r = run_capsift({"stream", path.string()});
  EXPECT_EQ(r.out, kSupTrack + kExampleLine);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Stream, IndexCountsPrintedDisplaySetsAndHeaderCountsTheWholeFile) {
  const TempDir dir;
  Bytes file;
  for (const std::uint32_t pts : {90000u, 180000u, 270000u}) append(file, example_display_set(pts));
  const auto path = dir.write("three.sup", file);
  const std::string header =
      R"({"type":"header","total_display_sets":3,"total_content_display_sets":3,)"
      R"("total_clear_display_sets":0})"
      "\n";

  auto r = run_capsift({"stream", path.string(), "--start", "1.5", "--with-header"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.out.starts_with(header + kSupTrack)) << r.out;
  const std::string rest = r.out.substr(header.size() + kSupTrack.size());
  EXPECT_TRUE(rest.starts_with(R"({"type":"display_set","track_id":0,"index":0,"pts":180000,)"))
      << rest;
  EXPECT_NE(rest.find(R"({"type":"display_set","track_id":0,"index":1,"pts":270000,)"),
            std::string::npos);

  r = run_capsift({"stream", path.string(), "-t", "0", "--end", "1", "--raw-payloads"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(kSupTrack + R"({"type":"display_set","track_id":0,"index":0,)"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
  EXPECT_NE(r.out.find(R"("bitmap":"AQE=","payload":"AAAAwAAACAACAAEBAQAA"})"), std::string::npos);

  // An id that is not one of the file's tracks prints nothing.
  r = run_capsift({"stream", path.string(), "-t", "0,5", "--with-header"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: track 5 not found\n");
  EXPECT_EQ(r.status, 1);
}

// From 12.6 s the sample's first display set is a palette update of the
// subtitle shown since 11.2 s: the records begin at that subtitle's epoch
// start, before the start time.
TEST(Stream, RangeInsideAnEpochBeginsAtItsEpochStart) {
  const std::string sample = std::string(CAPSIFT_TESTDATA) + "/fre_576p.sup";
  const auto r = run_capsift({"stream", sample, "--start", "12.6", "--end", "13"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> heads;  // each record up to its composition state
  for (std::size_t at = r.out.find("\"index\""); at != std::string::npos;
       at = r.out.find("\"index\"", at + 1)) {
    const std::size_t state = r.out.find("\"state\":\"", at);
    heads.push_back(r.out.substr(at, r.out.find('"', state + 9) - at));
  }
  EXPECT_EQ(
      heads,
      (std::vector<std::string>{
          R"("index":0,"pts":1009759,"pts_ms":11219.5444,"composition":{"number":9,"state":"epoch_start)",
          R"("index":1,"pts":1129878,"pts_ms":12554.2000,"composition":{"number":10,"state":"normal)",
          R"("index":2,"pts":1137386,"pts_ms":12637.6222,"composition":{"number":11,"state":"normal)",
          R"("index":3,"pts":1144894,"pts_ms":12721.0444,"composition":{"number":12,"state":"normal)"}));
}

TEST(Stream, ErrorsAfterPrintedLines) {
  const TempDir dir;
  Bytes file = example_display_set(90000);
  append(file, sup_segment(0x42, 180000, Bytes{0x00}));
  const auto path = dir.write("bad.sup", file);
  auto r = run_capsift({"stream", path.string()});
  EXPECT_EQ(r.out, kSupTrack + kExampleLine);
  EXPECT_EQ(r.err, "Error: I/O error: invalid PGS: unknown segment type 0x42\n");
  EXPECT_EQ(r.status, 1);

  // The header counts fail the same way before anything is printed.
  r = run_capsift({"stream", path.string(), "--with-header"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: I/O error: invalid PGS: unknown segment type 0x42\n");
  EXPECT_EQ(r.status, 1);

  // A read error is an I/O error already: its text is not wrapped again.
  Bytes cut = example_display_set(90000);
  append(cut, Bytes{0x50, 0x47, 0, 0});
  r = run_capsift({"stream", dir.write("cut.sup", cut).string()});
  EXPECT_EQ(r.out, kSupTrack + kExampleLine);
  EXPECT_EQ(r.err, "Error: I/O error: unexpected EOF in middle of read\n");
  EXPECT_EQ(r.status, 1);

  r = run_capsift({"stream", (dir.path() / "missing.sup").string()});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: I/O error: No such file or directory (os error 2)\n");
  EXPECT_EQ(r.status, 1);

  r = run_capsift({"stream", kSample, "--bogus"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unknown option: --bogus\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Stream, WithHeaderPrintsNothingMoreForOtherContainers) {
  const std::string mkv = std::string(CAPSIFT_TESTDATA) + "/mkv/i_subtitles_only.mks";
  const auto r = run_capsift({"stream", mkv, "--with-header", "--end", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(R"({"type":"tracks","tracks":[{"track_id":1,)")) << r.out;
  EXPECT_NE(r.out.find(R"("container":"Matroska")"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(R"("type":"header")"), std::string::npos);
}

TEST(Stream, ClosedPipeEndsQuietlyWithSuccess) {
  // Far more NDJSON than a pipe holds: 300 display sets of a 200x100 object.
  const TempDir dir;
  Bytes file;
  std::vector<std::uint8_t> coded;
  for (int row = 0; row < 100; ++row) {
    for (int x = 0; x < 200; ++x) coded.push_back(static_cast<std::uint8_t>(1 + (x + row) % 7));
    coded.insert(coded.end(), {0x00, 0x00});
  }
  for (std::uint32_t i = 0; i < 300; ++i) {
    const std::uint32_t pts = 90000 * (i + 1);
    add(file, SegmentType::Pcs, pts, pcs_payload());
    const OdsData ods{
        0,   0,    ObjectSequence::Complete, static_cast<std::uint32_t>(coded.size() + 4), 200,
        100, coded};
    add(file, SegmentType::Ods, pts, ods.to_bytes());
    add(file, SegmentType::End, pts, {});
  }
  const auto path = dir.write("big.sup", file);
  const std::string script = "set -o pipefail; '" + std::string(CAPSIFT_EXE) + "' stream '" +
                             path.string() + "' | head -1";
  const auto r = run("/bin/bash", {"-c", script});
  EXPECT_EQ(r.out, kSupTrack);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace capsift::test
