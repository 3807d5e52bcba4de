// The transport-stream layers on files written by a real muxer (FFmpeg's
// MPEG-TS muxer, see testdata/ts/README.md): the
// framing is recognised, the PAT and PMT give the PGS PIDs with the languages
// ffprobe shows, the clip information beside the Blu-ray clip fills in the
// rest and gives the clip's time base, and PES reassembly recovers every
// segment of a subtitle stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "m2ts/clpi.hpp"
#include "m2ts/pat.hpp"
#include "m2ts/pes.hpp"
#include "m2ts/pmt.hpp"
#include "m2ts/ts_packet.hpp"
#include "synth/ts.hpp"

namespace capsift::m2ts {
namespace {

namespace fs = std::filesystem;

const fs::path kTestdata = CAPSIFT_TESTDATA;
const fs::path kEngGerTs = kTestdata / "ts/eng_ger.ts";
const fs::path kEngGerM2ts = kTestdata / "ts/eng_ger.m2ts";
const fs::path kClip = kTestdata / "bdmv/BDMV/STREAM/00001.m2ts";

// Codes exactly as the PMT stores them, the way ffprobe shows them.
std::string as_stored(std::string_view code) {
  return std::string(code);
}

io::SeekBufReader open_reader(const fs::path& path) {
  auto r = io::SeekBufReader::open(path);
  EXPECT_TRUE(r.has_value()) << path;
  return std::move(*r);
}

std::vector<std::uint8_t> slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RealStreams, DetectsBothFramings) {
  const std::pair<fs::path, PacketFormat> files[] = {
      {kEngGerTs, PacketFormat::Ts},
      {kEngGerM2ts, PacketFormat::M2ts},
      {kClip, PacketFormat::M2ts},
  };
  for (const auto& [path, format] : files) {
    auto reader = open_reader(path);
    auto got = detect_packet_format(reader);
    ASSERT_TRUE(got.has_value()) << path << ": " << got.error().to_string();
    EXPECT_EQ(*got, format) << path;
  }
  auto reader = open_reader(kEngGerTs);
  EXPECT_EQ(container_format(*detect_packet_format(reader)), ContainerFormat::TransportStream);
}

// The PGS streams of the file's one program, as (PID, language).
std::vector<PmtStream> pgs_streams_of(const fs::path& path, PacketFormat format) {
  auto reader = open_reader(path);
  auto pat = find_pat(reader, format);
  if (!pat) {
    ADD_FAILURE() << path << ": " << pat.error().to_string();
    return {};
  }
  EXPECT_EQ(*pat, (std::vector<PatEntry>{{1, 0x0100}})) << path;
  auto pmt = find_pmt(reader, format, 0x0100, &as_stored);
  if (!pmt || pmt->size() < 2) {
    ADD_FAILURE() << path << ": no PMT with video and audio";
    return {};
  }
  std::vector<PmtStream> pgs;
  for (const PmtStream& s : find_pgs_streams(*pmt)) pgs.push_back(s);
  // Video and AC-3 audio come first in every sample.
  EXPECT_EQ((*pmt)[0], (PmtStream{std::nullopt, 0x1011, 0x1B})) << path;
  EXPECT_EQ((*pmt)[1].pid, 0x1100) << path;
  EXPECT_EQ((*pmt)[1].stream_type, 0x81) << path;
  return pgs;
}

TEST(RealStreams, ProgramTablesNameThePgsStreams) {
  const std::vector<PmtStream> eng_ger = {{"eng", 0x1200, 0x90}, {"ger", 0x1201, 0x90}};
  EXPECT_EQ(pgs_streams_of(kEngGerTs, PacketFormat::Ts), eng_ger);
  EXPECT_EQ(pgs_streams_of(kEngGerM2ts, PacketFormat::M2ts), eng_ger);
  // The Blu-ray clip's PMT names only the English stream's language.
  EXPECT_EQ(
      pgs_streams_of(kClip, PacketFormat::M2ts),
      (std::vector<PmtStream>{
          {"eng", 0x1200, 0x90}, {std::nullopt, 0x1201, 0x90}, {std::nullopt, 0x1202, 0x90}}));
}

TEST(RealStreams, ClipInformationFillsLanguagesAndTimeBase) {
  ASSERT_EQ(resolve_clpi_path(kClip), kTestdata / "bdmv/BDMV/CLIPINF/00001.clpi");
  const std::vector<M2tsPgsTrack> from_pmt = {
      {0x1200, "eng"}, {0x1201, std::nullopt}, {0x1202, std::nullopt}};
  EXPECT_EQ(apply_clpi_fallback(from_pmt, kClip, &as_stored),
            (std::vector<M2tsPgsTrack>{{0x1200, "eng"}, {0x1201, "ger"}, {0x1202, "fre"}}));

  // The file stores 513 225 and 1 637 492 (45 kHz). In PES ticks the start
  // is the first video PTS of the clip.
  const auto times = clpi_presentation_times(kClip);
  ASSERT_TRUE(times.has_value());
  EXPECT_EQ(*times, (ClipTimes{1026450, 3274984}));

  const auto data = slurp(kClip);
  std::optional<std::uint64_t> first_video_pts;
  for (std::size_t o = 0; o + 192 <= data.size() && !first_video_pts; o += 192) {
    const auto ts = std::span(data).subspan(o + 4, 188);
    if (packet_pid(ts) == 0x1011 && (ts[1] & 0x40))
      first_video_pts = extract_pts_from_ts_packet(ts);
  }
  EXPECT_EQ(first_video_pts, times->start_pts);

  // The same clip's .ts siblings have no clip information.
  EXPECT_EQ(clpi_presentation_times(kEngGerM2ts), std::nullopt);
}

struct Reassembled {
  std::vector<PgsSegment> segments;
  std::size_t bytes = 0;  // segment headers and payloads
};

// Every segment of `pid`, packets walked in place over the whole file.
Reassembled reassemble(const fs::path& path, PacketFormat format, std::uint16_t pid) {
  const auto data = slurp(path);
  const std::size_t size = packet_size(format);
  Reassembled out;
  PesReassembler pes;
  const auto keep = [&out](std::vector<PgsSegment> segments) {
    for (PgsSegment& s : segments) {
      out.bytes += 3 + s.payload.size();
      out.segments.push_back(std::move(s));
    }
  };
  for (std::size_t o = 0; o + size <= data.size(); o += size) {
    const auto ts = std::span<const std::uint8_t, 188>(data.data() + o + prefix_size(format), 188);
    if (packet_pid(ts) != pid) continue;
    auto split = extract_payload(ts);
    EXPECT_TRUE(split.has_value());
    if (!split || split->payload.empty()) continue;
    keep(pes.push(split->header.payload_unit_start, split->payload));
  }
  keep(pes.emit());
  return out;
}

TEST(RealStreams, PesReassemblyRecoversEverySegment) {
  struct Case {
    fs::path path;
    PacketFormat format;
    std::uint16_t pid;
    std::size_t segments;
    std::size_t bytes;
    std::uint64_t first_pcs_pts;
  };
  // Segment counts and sizes of the source .sup streams; PCS PTS = the
  // source's + 1 026 000 (the muxer's offset).
  const Case cases[] = {
      {kEngGerTs, PacketFormat::Ts, 0x1200, 133, 330107, 138889 + 1026000},
      {kEngGerM2ts, PacketFormat::M2ts, 0x1200, 133, 330107, 138889 + 1026000},
      {kEngGerM2ts, PacketFormat::M2ts, 0x1201, 105, 208846, 217718 + 1026000},
      {kClip, PacketFormat::M2ts, 0x1202, 98, 157654, 228979 + 1026000},
  };
  for (const Case& c : cases) {
    const Reassembled r = reassemble(c.path, c.format, c.pid);
    ASSERT_EQ(r.segments.size(), c.segments) << c.path << " " << c.pid;
    EXPECT_EQ(r.bytes, c.bytes) << c.path << " " << c.pid;
    EXPECT_EQ(r.segments.front().segment_type, SegmentType::Pcs);
    EXPECT_EQ(r.segments.front().pts, c.first_pcs_pts) << c.path << " " << c.pid;
    EXPECT_EQ(r.segments.back().segment_type, SegmentType::End);
  }
  // Against the clip's time base the PCS lands 450 ticks (the video's own
  // start) before the source's time.
  const auto times = clpi_presentation_times(kClip);
  ASSERT_TRUE(times.has_value());
  const Reassembled fre = reassemble(kClip, PacketFormat::M2ts, 0x1202);
  EXPECT_EQ(fre.segments.front().pts - times->start_pts, 228979u - 450u);
}

}  // namespace
}  // namespace capsift::m2ts
