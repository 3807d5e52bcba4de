// stream | encode gives a .sup file back byte for byte: the real .sup files
// (made by the project's test-media set, their segments carrying their own
// PTS and DTS), and a built stream with forced objects, a 0x20 frame rate,
// segment times of its own and an object split over three fragments. An
// object coded with other run choices than this tool makes comes back
// coded this tool's way, with the same pixels and every header field the
// same. Where FFmpeg's ffprobe is installed, it must decode every rebuilt
// file without an error and find as many packets and subtitles as in the
// original.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "capsift/builder.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "synth/pgs.hpp"

namespace capsift::test {
namespace {

using namespace synth;

const char* const kSamples[] = {"eng_1080p.sup", "ger_720p.sup", "fre_576p.sup"};

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The NDJSON with every "sequence" and "data_length" key and value removed.
std::string without_coding_keys(const std::string& ndjson) {
  static const std::string key = "\"sequence\":\"";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = ndjson.find(key, from)) != std::string::npos;) {
    out.append(ndjson, from, at - from);
    // "sequence":"<word>","data_length":<digits>, then the next key.
    const std::size_t length = ndjson.find("\"data_length\":", at);
    from = ndjson.find(',', length) + 1;
  }
  out.append(ndjson, from);
  return out;
}

// stream `from`, then encode that into `to`; returns the NDJSON.
std::string round(const std::filesystem::path& from, const std::filesystem::path& to) {
  const auto streamed = run_capsift({"stream", from.string()});
  EXPECT_EQ(streamed.status, 0) << streamed.err;
  const auto encoded = run_capsift({"encode", "-o", to.string()}, streamed.out);
  EXPECT_EQ(encoded.status, 0) << encoded.err;
  EXPECT_EQ(encoded.err.find("segment_times"), std::string::npos) << encoded.err;
  return streamed.out;
}

// "packets,frames" as ffprobe counts them, decoding every packet; nothing
// when ffprobe is not installed.
std::optional<std::string> ffprobe_counts(const std::filesystem::path& sup) {
  const auto r = run("/bin/sh", {"-c",
                                 "command -v ffprobe >/dev/null || exit 77; ffprobe -v error "
                                 "-count_packets -count_frames -show_entries "
                                 "stream=nb_read_packets,nb_read_frames -of csv=p=0 '" +
                                     sup.string() + "'"});
  if (r.status == 77) return std::nullopt;
  EXPECT_EQ(r.status, 0) << sup;
  EXPECT_EQ(r.err, "") << sup;
  return r.out;
}

TEST(RoundTrip, EveryFixtureComesBackByteForByte) {
  const TempDir dir;
  for (const char* name : kSamples) {
    const std::filesystem::path x = std::filesystem::path(CAPSIFT_TESTDATA) / name;
    const auto y = dir.path() / (std::string("y_") + name);
    const auto z = dir.path() / (std::string("z_") + name);
    const std::string from_x = round(x, y);
    EXPECT_GT(from_x.size(), 10000u) << name;
    // Their segments carry times of their own (a PCS decoded ahead of its
    // PTS, WDS and PDS before it), so every display set lists them.
    EXPECT_NE(from_x.find(R"(,"segment_times":[[)"), std::string::npos) << name;
    EXPECT_TRUE(read_text(y) == read_text(x)) << name;
    EXPECT_EQ(round(y, z), from_x) << name;
  }
}

// A segment at `pts` - `early` with DTS `dts`.
void retime(PgsSegment& segment, std::uint64_t pts, std::uint64_t early, std::uint64_t dts) {
  segment.pts = pts - early;
  segment.dts = dts;
}

Bytes sup_bytes(const std::vector<DisplaySet>& sets) {
  Bytes out;
  for (const DisplaySet& set : sets) {
    for (const PgsSegment& segment : set.segments) segment.append_to(out);
  }
  return out;
}

// An epoch of three display sets as an authoring tool lays them out: an
// epoch start at frame rate 0x20 with a forced cropped object, a forced
// one and an ordinary one (the last split over First, Continuation and
// Last), its segments decoded ahead of their presentation; a palette update
// of version 1; a clear whose segments all carry the composition's time.
std::vector<DisplaySet> forced_epoch() {
  PcsData pcs;
  pcs.video_width = 1920;
  pcs.video_height = 1080;
  pcs.frame_rate = 0x20;
  pcs.composition_number = 7;
  pcs.composition_state = CompositionState::EpochStart;
  pcs.objects = {{0, 0, 100, 800, CropRect{0, 0, 2, 1}, true},
                 {1, 1, 100, 900, std::nullopt, true},
                 {2, 1, 300, 900, std::nullopt, false}};
  const WdsData windows{{{0, 100, 800, 4, 2}, {1, 100, 900, 800, 180}}};
  const PdsData palette{0, 0, {{1, 235, 128, 128, 255}, {2, 16, 128, 128, 255}}};
  // 400 x 400 pixels of alternating colours: one coded byte each, so the
  // object needs three fragments.
  std::vector<std::uint8_t> busy(400 * 400);
  for (std::size_t i = 0; i < busy.size(); ++i) busy[i] = static_cast<std::uint8_t>(1 + i % 2);

  const std::uint64_t t = 900000;
  auto start = DisplaySetBuilder(t, 0)
                   .pcs(pcs)
                   .wds(windows)
                   .palette(palette)
                   .object({0, 2, 4, 2, {1, 1, 0, 0, 0, 2, 2, 0}})
                   .object({1, 2, 2, 1, {1, 2}})
                   .object({2, 0, 400, 400, std::move(busy)})
                   .build();
  EXPECT_TRUE(start.has_value());
  auto& s = start->segments;
  EXPECT_EQ(s.size(), 9u);  // PCS, WDS, PDS, 3 objects in 5 ODS, END
  retime(s[0], t, 0, t - 6000);
  retime(s[1], t, 66, 0);
  retime(s[2], t, 6030, 0);
  for (std::size_t i = 3; i + 1 < s.size(); ++i) retime(s[i], t, 66 + i, t - 5900 + i);
  retime(s[8], t, 66, 0);

  pcs.composition_number = 8;
  pcs.composition_state = CompositionState::Normal;
  pcs.palette_only = true;
  auto update = DisplaySetBuilder(t + 45000, 0)
                    .pcs(pcs)
                    .palette({0, 1, {{1, 235, 128, 128, 128}, {2, 16, 128, 128, 128}}})
                    .build();
  EXPECT_TRUE(update.has_value());
  retime(update->segments[0], t + 45000, 0, t + 44000);
  retime(update->segments[1], t + 45000, 120, 0);

  pcs.composition_number = 9;
  pcs.palette_only = false;
  pcs.objects.clear();
  auto clear = DisplaySetBuilder(t + 90000, 0).pcs(pcs).wds(windows).build();
  EXPECT_TRUE(clear.has_value());
  return {std::move(*start), std::move(*update), std::move(*clear)};
}

TEST(RoundTrip, ForcedObjectsFrameRateAndSegmentTimes) {
  const TempDir dir;
  const Bytes original = sup_bytes(forced_epoch());
  const auto x = dir.write("forced.sup", original);
  const auto y = dir.path() / "y.sup";
  const std::string ndjson = round(x, y);
  for (const char* kept : {R"("frame_rate":32,)",
                           R"("crop":{"x":0,"y":0,"width":2,"height":1},)"
                           R"("forced":true})",
                           R"("crop":null,"forced":true})", R"("crop":null,"forced":false})",
                           R"("sequence":"reassembled")",
                           R"(,"segment_times":[[900000,894000],)"
                           R"([899934,0],[893970,0],[899931,894103],)",
                           R"("palette_only":true,)", R"("pts":990000,)"}) {
    EXPECT_NE(ndjson.find(kept), std::string::npos) << kept;
  }
  // The clear display set's segments all carry its time: no list.
  EXPECT_EQ(ndjson.substr(ndjson.find(R"("pts":990000,)")).find("segment_times"),
            std::string::npos);
  EXPECT_TRUE(read_text(y) == std::string(original.begin(), original.end()));
}

// An object coded with other run choices: two pixels of colour 1 as one run
// (0x00 0x82 0x01) instead of the colour twice, and a line's trailing zeros
// left to its end-of-line code.
TEST(RoundTrip, ObjectCodedAnotherWayKeepsItsPixelsAndHeaders) {
  const TempDir dir;
  PcsData pcs;
  pcs.video_width = 720;
  pcs.video_height = 576;
  pcs.frame_rate = 0x30;
  pcs.composition_number = 3;
  pcs.composition_state = CompositionState::EpochStart;
  pcs.objects = {{5, 0, 10, 20, std::nullopt, true}};
  auto built = DisplaySetBuilder(45000, 40000)
                   .pcs(pcs)
                   .wds({{{0, 10, 20, 4, 2}}})
                   .palette({0, 0, {{1, 235, 128, 128, 255}}})
                   .object({5, 1, 4, 2, {1, 1, 0, 0, 0, 1, 0, 0}})
                   .build();
  ASSERT_TRUE(built.has_value());
  const Bytes canonical = sup_bytes({*built});
  OdsData ods = *built->segments[3].parse_ods();
  ASSERT_EQ(ods.data,
            (Bytes{0x01, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x02, 0x00, 0x00}));
  ods.data = {0x00, 0x82, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};
  ods.data_length = static_cast<std::uint32_t>(ods.data.size() + 4);
  built->segments[3].payload = ods.to_bytes();
  const auto x = dir.write("other.sup", sup_bytes({*built}));
  const auto y = dir.path() / "y.sup";
  const auto z = dir.path() / "z.sup";

  const std::string from_x = round(x, y);
  EXPECT_EQ(without_coding_keys(round(y, z)), without_coding_keys(from_x));
  EXPECT_NE(from_x.find(R"("data_length":14,)"), std::string::npos) << from_x;
  EXPECT_TRUE(read_text(y) == std::string(canonical.begin(), canonical.end()));
}

TEST(RoundTrip, FfprobeDecodesTheRebuiltFiles) {
  const TempDir dir;
  for (const char* name : kSamples) {
    const std::filesystem::path x = std::filesystem::path(CAPSIFT_TESTDATA) / name;
    const auto y = dir.path() / name;
    round(x, y);
    const auto original = ffprobe_counts(x);
    if (!original) GTEST_SKIP() << "ffprobe (Debian package ffmpeg) is not installed";
    EXPECT_EQ(ffprobe_counts(y), original) << name;
  }
}

}  // namespace
}  // namespace capsift::test
