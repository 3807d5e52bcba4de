// tracks, extract and bench on the transport-stream samples and a Blu-ray
// clip, run as a user would: exact output, exit status, and .sup files
// whose segments are FFmpeg's copy of each stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "capsift/segment.hpp"
#include "support/run.hpp"
#include "synth/clpi.hpp"
#include "synth/ts.hpp"

namespace capsift::test {
namespace {

namespace fs = std::filesystem;
using synth::Bytes;
namespace ts = synth::ts;

// The samples sit under the folder named by the CAPSIFT_TESTDATA macro. kNoLang is reported as
// language=unknown. kClip lies in a BDMV/STREAM folder, and its extra languages and presentation
// start come from clip information.
const std::string kData = CAPSIFT_TESTDATA;
const std::string kEngGerM2ts = kData + "/ts/eng_ger.m2ts";
const std::string kEngGerTs = kData + "/ts/eng_ger.ts";
const std::string kNoLang = kData + "/ts/eng_ger_nolang.m2ts";
const std::string kClip = kData + "/bdmv/BDMV/STREAM/00001.m2ts";

// Elapsed times ("0.01s", "0.012s") are shown as "Ts".
std::string mask_times(const std::string& text) {
  std::string out;
  // Each step measures a run of digits from i: j ends it, and k ends a second run after the
  // character at j. For "in 0.012s", j stops on '.' and k stops on 's' with k − j = 4, so "Ts" is
  // written and i jumps to the 's'.
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t j = i;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    std::size_t k = j + 1;
    while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
    // k − j counts the '.' and the digits after it, so 3 or 4 allows two or three decimals. "1.06
    // MB", "100.00%" and "1500.0000 ms" fail this test and are kept as they are.
    if (j > i && j < text.size() && text[j] == '.' && (k - j == 3 || k - j == 4) &&
        k < text.size() && text[k] == 's') {
      out += "Ts";
      i = k;
    } else {
      // A run of digits that is not a time is copied whole, and i is set to its last digit so the
      // loop's ++i resumes after it. A time is therefore only sought where a run starts, and
      // non-digits are copied one at a time.
      out += text.substr(i, j > i ? j - i : 1);
      i = j > i ? j - 1 : i;
    }
  }
  return out;
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads a .sup file as segments placed back to back. parse gets the rest of the file and returns
// the segment with the number of bytes it used. On an error the test is marked failed and the
// segments read so far are returned, so a caller's count check fails too.
std::vector<PgsSegment> segments_of(const fs::path& sup) {
  const Bytes file = read_file(sup);
  std::vector<PgsSegment> out;
  for (std::size_t at = 0; at < file.size();) {
    auto parsed = PgsSegment::parse(std::span(file).subspan(at));
    if (!parsed) {
      ADD_FAILURE() << sup << ": " << parsed.error().to_string();
      break;
    }
    at += parsed->second;
    out.push_back(std::move(parsed->first));
  }
  return out;
}

// `got` holds FFmpeg's segments for `pid`, times less `start_pts`.
void expect_stream(const fs::path& got, const std::string& pid, std::uint64_t start_pts) {
  // The reference files are named by PID in hex: "1200" is 0x1200, track 4608, and "1202" is track
  // 4610. The same files serve both the samples and the clip.
  const auto want = segments_of(kData + "/ts/expected/00001.m2ts.pid0x" + pid + ".sup");
  const auto have = segments_of(got);
  // A failed ASSERT returns from this helper only, and it keeps the loop's indexes inside both
  // vectors.
  ASSERT_EQ(have.size(), want.size()) << got;
  for (std::size_t i = 0; i < have.size(); ++i) {
    EXPECT_EQ(have[i].segment_type, want[i].segment_type) << got << " " << i;
    EXPECT_EQ(have[i].payload, want[i].payload) << got << " " << i;
    // Types and payloads must match exactly. Times are compared after start_pts is taken off the
    // reference, and DTS is not compared.
    EXPECT_EQ(have[i].pts, want[i].pts - start_pts) << got << " " << i;
  }
}

// Each test gets its own temporary folder, named by process id and test name so that parallel runs
// never share one. SetUp creates it and TearDown removes it with everything inside.
class TsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("capsift_ts_cli_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  RunResult run(const std::vector<std::string>& args) { return run_capsift(args, {}, dir_); }

  fs::path dir_;
};

TEST_F(TsCommands, TracksListsPidsAndLanguages) {
  struct Case {
    std::string file;
    std::string out;
  };
  const Case cases[] = {
      {kEngGerM2ts,
       "  Track 4608: language=en, format=M2ts\n  Track 4609: language=de, format=M2ts\n"},
      {kEngGerTs,
       "  Track 4608: language=en, format=TransportStream\n"
       "  Track 4609: language=de, format=TransportStream\n"},
      {kNoLang,
       "  Track 4608: language=unknown, format=M2ts\n"
       "  Track 4609: language=unknown, format=M2ts\n"},
      // German and French come from the clip information.
      {kClip,
       "  Track 4608: language=en, format=M2ts\n  Track 4609: language=de, format=M2ts\n"
       "  Track 4610: language=fr, format=M2ts\n"},
  };
  for (const Case& c : cases) {
    const auto r = run({"tracks", c.file});
    EXPECT_EQ(r.out, "PGS tracks found:\n" + c.out) << c.file;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(TsCommands, ExtractEveryTrack) {
  // The .m2ts sample, the .ts sample and the untagged sample give the same report and the same
  // files. With several tracks, -o out.sup becomes out_track<id>.sup for each track, and each pass
  // rewrites and checks those two files.
  for (const std::string& file : {kEngGerM2ts, kEngGerTs, kNoLang}) {
    const auto r = run({"extract", file, "-o", "out.sup"});
    EXPECT_EQ(mask_times(r.out), "Extracting all PGS tracks from: " + file +
                                     "\n"
                                     "Found 2 tracks, 61 display sets in Ts\n"
                                     "  Track 4608 -> out_track4608.sup (331437 bytes)\n"
                                     "  Track 4609 -> out_track4609.sup (209896 bytes)\n"
                                     "Done in Ts total\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    expect_stream(dir_ / "out_track4608.sup", "1200", 0);
    expect_stream(dir_ / "out_track4609.sup", "1201", 0);
  }
  // The clip's times are relative to its presentation start.
  const auto r = run({"extract", kClip, "-o", "clip.sup"});
  // 83 display sets are the 61 of the first two tracks plus the 22 of track 4610 shown in the next
  // test.
  EXPECT_EQ(mask_times(r.out), "Extracting all PGS tracks from: " + kClip +
                                   "\n"
                                   "Found 3 tracks, 83 display sets in Ts\n"
                                   "  Track 4608 -> clip_track4608.sup (331437 bytes)\n"
                                   "  Track 4609 -> clip_track4609.sup (209896 bytes)\n"
                                   "  Track 4610 -> clip_track4610.sup (158634 bytes)\n"
                                   "Done in Ts total\n");
  EXPECT_EQ(r.status, 0);
  // The written times are the reference's times less 1'026'450 ticks, the clip's presentation
  // start. The samples needed no offset.
  expect_stream(dir_ / "clip_track4608.sup", "1200", 1'026'450);
  expect_stream(dir_ / "clip_track4609.sup", "1201", 1'026'450);
  expect_stream(dir_ / "clip_track4610.sup", "1202", 1'026'450);
}

TEST_F(TsCommands, ExtractOneTrackAndRange) {
  // With -t, one track is written under the given name as it stands, with no _track suffix, and
  // the report also counts segments.
  auto r = run({"extract", kClip, "-t", "4610", "-o", "fre.sup"});
  EXPECT_EQ(mask_times(r.out), "Extracting PGS track 4610 from: " + kClip +
                                   "\n"
                                   "Found 22 display sets (98 segments) in Ts\n"
                                   "Written to: fre.sup (158634 bytes) in Ts total\n");
  EXPECT_EQ(r.status, 0);
  expect_stream(dir_ / "fre.sup", "1202", 1'026'450);

  // Each PCS that opens a display set in the range, and nothing else.
  r = run({"extract", kClip, "-t", "4610", "-o", "part.sup", "--start", "5", "--end", "15"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto part = segments_of(dir_ / "part.sup");
  ASSERT_FALSE(part.empty());
  std::size_t sets = 0;
  for (const PgsSegment& s : part) {
    if (s.segment_type != SegmentType::Pcs) continue;
    ++sets;
    // --start and --end are in seconds while PTS is in 90 kHz ticks, so the range runs from
    // 450'000 to 1'350'000 ticks, both ends included.
    EXPECT_GE(s.pts, 5u * 90'000);
    EXPECT_LE(s.pts, 15u * 90'000);
  }
  // The printed count must equal the PCS segments written, one for each display set.
  EXPECT_NE(r.out.find("Found " + std::to_string(sets) + " display sets"), std::string::npos);
}

TEST_F(TsCommands, Bench) {
  // Every byte of the file is counted once: the detection block, the
  // packets up to the PMT and the 2 MiB tail scan for the last time stamp
  // (here the whole file) are the same bytes the scan then reads.
  const auto r = run({"bench", kEngGerTs});
  // 1106944 bytes show as 1.06 MB because 1106944 / 1048576 ≈ 1.056. Equal size and read give
  // 100.00%. The totals add up the tracks: 34 + 27 = 61 sets and 133 + 105 = 238 segments.
  EXPECT_EQ(mask_times(r.out), "File:          " + kEngGerTs +
                                   "\n"
                                   "Strategy:      auto\n"
                                   "File size:     1106944 (1.06 MB)\n"
                                   "Bytes read:    1106944 (1.06 MB)\n"
                                   "Read ratio:    100.00%\n"
                                   "Tracks:        2\n"
                                   "  Track 4608 (en): 34 display sets, 133 segments\n"
                                   "  Track 4609 (de): 27 display sets, 105 segments\n"
                                   "Total:         61 display sets, 238 segments\n"
                                   "Time:          Ts\n");
  EXPECT_EQ(r.status, 0);
}

// The number after `label` in bench's report.
std::uint64_t reported(const std::string& out, const std::string& label) {
  const auto at = out.find(label);
  // A missing label gives 0, which fails the size checks below. stoull stops at the space after
  // the number.
  if (at == std::string::npos) return 0;
  return std::stoull(out.substr(at + label.size()));
}

TEST_F(TsCommands, BenchCountsNoByteTwice) {
  // A file larger than the tail scan, whose blocks end inside packets (the
  // packet cut at each block's end is read again with the next), and the
  // samples: bytes read never pass the file's size, and a full extraction
  // reads it all.
  ts::StreamBuilder b({{0x1200, "eng"}});
  for (std::uint64_t k = 0; k < 60; ++k) b.display_set(0x1200, 90'000 * (k + 1)).video(k, 300);
  const fs::path big = dir_ / "big.m2ts";
  const Bytes bytes = b.bytes(true);
  // More than 3 MiB puts the file well past the 2 MiB tail scan, unlike the 1.06 MB sample, where
  // that scan covers the whole file.
  ASSERT_GT(bytes.size(), 3u * 1024 * 1024);
  std::ofstream(big, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  for (const std::string& file : {big.string(), kEngGerM2ts, kNoLang, kClip}) {
    const auto r = run({"bench", file});
    EXPECT_EQ(r.status, 0) << file;
    const std::uint64_t size = reported(r.out, "File size:     ");
    EXPECT_EQ(size, fs::file_size(file)) << file;
    // The check is equality, not at most: the whole file is read and no byte is counted twice.
    EXPECT_EQ(reported(r.out, "Bytes read:    "), size) << file << "\n" << r.out;
  }
}

TEST_F(TsCommands, StreamWithoutSubtitles) {
  // A PAT points program 1 at the PMT on PID 0x100, and the PMT's only stream is type 0x1B (H.264
  // video) on PID 0x1011. That leaves no PGS stream to find.
  std::vector<Bytes> packets = {ts::section_packet(0, ts::pat_section({{1, 0x100}})),
                                ts::section_packet(0x100, ts::pmt_section({{0x1B, 0x1011, {}}}))};
  packets.resize(8, ts::raw_packet(0x1FFF, false, 1, Bytes{}));
  const Bytes file = ts::stream(packets);
  const fs::path path = dir_ / "video.ts";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

  auto r = run({"tracks", path.string()});
  EXPECT_EQ(r.out, "No PGS tracks found.\n");
  EXPECT_EQ(r.status, 0);
  r = run({"extract", path.string(), "-o", "x.sup"});
  // extract prints its header before it finds no tracks. The error goes to stderr with status 1,
  // while tracks treats the same file as a success.
  EXPECT_EQ(r.out, "Extracting all PGS tracks from: " + path.string() + "\n");
  EXPECT_EQ(r.err, "Error: no PGS tracks found\n");
  EXPECT_EQ(r.status, 1);
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST_F(TsCommands, DisplaySetsBeforeTheClipsPresentationStartAreLeftOutWithANote) {
  // Display sets from 10 s, the clip information's presentation start at
  // 14.5 s: the five before it are left out, the two after it keep their
  // times (0.5 s and 1.5 s), and check finds them in order.
  constexpr std::uint64_t kS = 90'000, kTenth = 9'000;
  // kS is one second and kTenth is a tenth of a second, both in 90 kHz ticks.
  ts::StreamBuilder clip({{0x1200, "eng"}});
  clip.display_set(0x1200, 10 * kS, 8, 0x80, 10 * kS - kTenth)
      .display_set(0x1200, 11 * kS, 8, 0x00)
      .clearing_set(0x1200, 12 * kS, 0)
      .display_set(0x1200, 13 * kS)
      .display_set(0x1200, 14 * kS, 8, 0x00)
      .clearing_set(0x1200, 15 * kS, 15 * kS - kTenth)
      .display_set(0x1200, 16 * kS)
      .video(20 * kS);
  const fs::path path = dir_ / "BDMV/STREAM/00002.m2ts";
  write_bytes(path, clip.bytes(true));
  // The presentation start is 145 × kTenth = 14.5 s, so the sets from 10 s to 14 s fall before it.
  write_bytes(dir_ / "BDMV/CLIPINF/00002.clpi",
              synth::clpi::clip_info(145 * kTenth, 20 * kS, {0x1200}));

  auto r = run({"extract", path.string(), "-t", "4608", "-o", "clip.sup"});
  EXPECT_EQ(mask_times(r.out), "Extracting PGS track 4608 from: " + path.string() +
                                   "\n"
                                   "Found 2 display sets (7 segments) in Ts\n"
                                   "Written to: clip.sup (146 bytes) in Ts total\n");
  EXPECT_EQ(r.err, "Note: " + path.string() +
                       ": track 4608: display sets before the clip's presentation start are "
                       "left out; they cannot show on the disc's timeline\n");
  EXPECT_EQ(r.status, 0);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> times;
  for (const PgsSegment& s : segments_of(dir_ / "clip.sup")) {
    if (s.segment_type == SegmentType::Pcs) times.emplace_back(s.pts, s.dts);
  }
  // Kept times lose 14.5 s. The clearing set at 15 s gets PTS 0.5 s and DTS 14.9 − 14.5 = 0.4 s.
  // The set at 16 s gets PTS 1.5 s and keeps DTS 0.
  EXPECT_EQ(times, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{5 * kTenth, 4 * kTenth},
                                                                         {15 * kTenth, 0}}));

  // No pts_order: what check finds is the builders' placeholder object
  // data, which no decoder could read.
  r = run({"check", path.string()});
  // 1500.0000 ms is the PTS of 135'000 ticks divided by 90. Display sets are counted from 0, so
  // set 1 is the second one kept.
  EXPECT_EQ(r.out,
            "Track 4608, display set 1 at 1500.0000 ms: bad_value: fragment position byte 0xAA "
            "is none of 0x00, 0x40, 0x80, 0xC0\n"
            "Track 4608, display set 1 at 1500.0000 ms: undefined_object: object 0 is not defined "
            "in this epoch\n"
            "1 track, 2 display sets: 2 findings\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
}

TEST_F(TsCommands, AStreamCutInsideAPacketSaysSo) {
  ts::StreamBuilder b({{0x1200, "eng"}, {0x1201, "ger"}});
  b.display_set(0x1200, 90'000).display_set(0x1201, 95'000).video(100'000, 3);
  Bytes file = b.bytes();
  const std::size_t cut = file.size() - 100;
  file.resize(cut);
  write_bytes(dir_ / "cut.ts", file);
  // Every display set before the cut is written; the cut is the error.
  const auto r = run({"extract", (dir_ / "cut.ts").string(), "-o", "cut.sup"});
  EXPECT_EQ(mask_times(r.out), "Extracting all PGS tracks from: " + (dir_ / "cut.ts").string() +
                                   "\n"
                                   "Found 2 tracks, 2 display sets in Ts\n"
                                   "  Track 4608 -> cut_track4608.sup (109 bytes)\n"
                                   "  Track 4609 -> cut_track4609.sup (109 bytes)\n");
  // The last packet begins 88 bytes before the cut and spans 188 bytes, so it would end at cut −
  // 88 + 188 = cut + 100, the old end of the file. The tracks are written before the error, and no
  // "Done" line follows.
  EXPECT_EQ(r.err, "Error: I/O error: Packet at byte " + std::to_string(cut - 88) +
                       " runs to byte " + std::to_string(cut + 100) +
                       ", past the end of the file at byte " + std::to_string(cut) + "\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace capsift::test
