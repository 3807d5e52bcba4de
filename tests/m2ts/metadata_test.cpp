// Track discovery, the metadata pass and its tail scan, on hand-built
// streams and on the Blu-ray clip with its clip information.
#include "m2ts/metadata.hpp"

#include <gtest/gtest.h>

#include "m2ts/pts_scan.hpp"
#include "support/language.hpp"
#include "support/temp_dir.hpp"
#include "synth/ts.hpp"

namespace capsift::m2ts {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using namespace synth::ts;
using test::normalize_for_test;

// The metadata of `file` (without clip information); `position` receives
// where the reader was left.
Result<M2tsMetadata> prepare(const Bytes& file, std::uint64_t* position = nullptr) {
  auto reader = io::SeekBufReader::over_bytes(file, io::kLargeBuffer);
  auto meta = prepare_m2ts_metadata(reader, std::nullopt, &normalize_for_test);
  if (position) *position = reader.position();
  return meta;
}

TEST(PtsScan, LastAndFirstTimeStamp) {
  StreamBuilder b({{0x1200, "eng"}});
  b.video(1000, 3).display_set(0x1200, 5000).video(9000, 3);
  const Bytes ts = b.bytes();
  const Bytes m2ts = b.bytes(true);
  // The last PES start of any stream wins, here the video.
  EXPECT_EQ(last_pts_in_block(ts, PacketFormat::Ts), 9000u);
  EXPECT_EQ(last_pts_in_block(m2ts, PacketFormat::M2ts), 9000u);
  EXPECT_EQ(first_pts_in_block(m2ts, PacketFormat::M2ts), 1000u);
  // A block that begins inside a packet finds the grid within one packet.
  EXPECT_EQ(last_pts_in_block(std::span(m2ts).subspan(100), PacketFormat::M2ts), 9000u);
  EXPECT_EQ(first_pts_in_block(std::span(m2ts).subspan(3 * 192 + 7), PacketFormat::M2ts), 5000u);

  // A damaged packet early on is stepped over: the walk finds the grid
  // again and reaches the last video start.
  Bytes damaged = ts;
  damaged[3 * kPacket] = 0x00;
  EXPECT_EQ(last_pts_in_block(damaged, PacketFormat::Ts), 9000u);
  // Garbage longer than a packet at the start: no grid, no time.
  Bytes garbage(200, 0x00);
  append(garbage, ts);
  EXPECT_EQ(last_pts_in_block(garbage, PacketFormat::Ts), std::nullopt);
  EXPECT_EQ(first_pts_in_block(garbage, PacketFormat::Ts), std::nullopt);
  // One packet alone is too short to show a grid.
  EXPECT_EQ(last_pts_in_block(std::span(ts).first(kPacket), PacketFormat::Ts), std::nullopt);
}

TEST(Metadata, HandBuiltStream) {
  StreamBuilder b({{0x1200, "eng"}, {0x1201, ""}});
  b.video(1000, 3).display_set(0x1200, 5000).video(7000, 3);
  const Bytes file = b.bytes(true);
  std::uint64_t position = 0;
  auto meta = prepare(file, &position);
  ASSERT_TRUE(meta.has_value()) << meta.error().to_string();
  EXPECT_EQ(meta->packet_format, PacketFormat::M2ts);
  EXPECT_EQ(meta->tracks, (std::vector<M2tsPgsTrack>{{0x1200, "en"}, {0x1201, std::nullopt}}));
  EXPECT_EQ(meta->pids, (std::vector<std::uint16_t>{0x1200, 0x1201}));
  EXPECT_EQ(meta->file_size, file.size());
  // No clip information: time origin 0, end from the tail scan (the file is
  // shorter than 2 MiB and scanned whole).
  EXPECT_EQ(meta->start_pts, 0u);
  EXPECT_EQ(meta->end_pts, 7000u);
  // The reader stands just after the PMT packet.
  EXPECT_EQ(position, 2u * 192);
}

TEST(Metadata, TracksOfEveryProgram) {
  const Bytes pat = pat_section({{1, 0x0100}, {2, 0x0200}});
  const std::vector<Bytes> packets = {
      section_packet(0x0000, pat),
      section_packet(0x0100,
                     pmt_section({{0x1B, 0x1011, {}}, {0x90, 0x1200, language_descriptor("fre")}})),
      section_packet(0x0200, pmt_section({{0x90, 0x1300, {}}, {0x90, 0x1200, {}}}, 2)),
      payload_packet(0x1011, true, pes_packet(42, std::nullopt, Bytes(10, 0)))};
  std::vector<Bytes> padded = packets;
  padded.resize(8, raw_packet(0x1FFF, false, 1, Bytes{}));
  auto meta = prepare(stream(padded));
  ASSERT_TRUE(meta.has_value()) << meta.error().to_string();
  // PAT order, then PMT order; a PID listed twice stays twice.
  EXPECT_EQ(meta->tracks, (std::vector<M2tsPgsTrack>{
                              {0x1200, "fr"}, {0x1300, std::nullopt}, {0x1200, std::nullopt}}));
  EXPECT_EQ(meta->end_pts, 42u);
}

TEST(Metadata, Failures) {
  const Bytes filler = raw_packet(0x1FFF, false, 1, Bytes{});
  const auto file = [&](std::vector<Bytes> packets) {
    packets.resize(8, filler);
    return stream(packets);
  };
  struct Case {
    const char* name;
    Bytes bytes;
    PgsError error;
  };
  const Case cases[] = {
      {"no PGS stream",
       file({section_packet(0, pat_section({{1, 0x100}})),
             section_packet(0x100, pmt_section({{0x1B, 0x1011, {}}, {0x81, 0x1100, {}}}))}),
       PgsError::no_pgs_tracks()},
      {"no programs", file({section_packet(0, pat_section({}))}), PgsError::no_pgs_tracks()},
      {"second program's PMT missing",
       file({section_packet(0, pat_section({{1, 0x100}, {2, 0x200}})),
             section_packet(0x100, pmt_section({{0x90, 0x1200, {}}}))}),
       PgsError::invalid_ts("PMT not found")},
      {"no PAT", file({}), PgsError::invalid_ts("PAT not found")},
      {"not a transport stream", Bytes(2000, 0x00),
       PgsError::invalid_ts("no valid TS sync pattern found")},
  };
  for (const Case& c : cases) {
    auto meta = prepare(c.bytes);
    ASSERT_FALSE(meta.has_value()) << c.name;
    EXPECT_EQ(meta.error(), c.error) << c.name;
  }
}

TEST(Metadata, TailScanReadsOnlyTheLast2MiB) {
  // A time stamp early in the file, none in the last 2 MiB: no end time,
  // and the early one was never looked at.
  StreamBuilder b({{0x1200, "eng"}});
  b.video(1000, 1);
  Bytes file = b.bytes();
  const Bytes continuation = payload_packet(0x1011, false, Bytes(184, 0x22));
  while (file.size() < kTailScanSize + 10 * kPacket) append(file, continuation);
  auto meta = prepare(file);
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->end_pts, std::nullopt);
}

TEST(Metadata, BlurayClipTakesTimesAndLanguagesFromClipInformation) {
  const fs::path clip = fs::path(CAPSIFT_TESTDATA) / "bdmv/BDMV/STREAM/00001.m2ts";
  auto reader = io::SeekBufReader::open(clip, io::kLargeBuffer);
  ASSERT_TRUE(reader.has_value());
  auto meta = prepare_m2ts_metadata(*reader, clip, &normalize_for_test);
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->tracks,
            (std::vector<M2tsPgsTrack>{{0x1200, "en"}, {0x1201, "de"}, {0x1202, "fr"}}));
  EXPECT_EQ(meta->start_pts, 1'026'450u);
  EXPECT_EQ(meta->end_pts, 3'274'984u);
  // With times from the clip information the tail is not read: only the
  // detection block and the packets up to the PMT count.
  EXPECT_LT(reader->bytes_read(), 4096u);

  // The same clip without a path: no clip information, so no languages
  // beyond the PMT's and a tail-scanned end.
  auto plain = io::SeekBufReader::open(clip, io::kLargeBuffer);
  auto bare = prepare_m2ts_metadata(*plain, std::nullopt, &normalize_for_test);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->tracks, (std::vector<M2tsPgsTrack>{
                              {0x1200, "en"}, {0x1201, std::nullopt}, {0x1202, std::nullopt}}));
  EXPECT_EQ(bare->start_pts, 0u);
  EXPECT_TRUE(bare->end_pts.has_value());
  EXPECT_GT(*bare->end_pts, 3'000'000u);
}

TEST(Metadata, TrackInfo) {
  const PgsTrackInfo info = m2ts_track_to_info({0x1201, "de"}, ContainerFormat::TransportStream);
  PgsTrackInfo expected;
  expected.track_id = 0x1201;
  expected.language = "de";
  expected.container = ContainerFormat::TransportStream;
  EXPECT_EQ(info, expected);
}

}  // namespace
}  // namespace capsift::m2ts
