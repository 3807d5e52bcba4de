// The extraction state on hand-built streams: selection and file order, the
// flush at the end, time stamps made relative to the clip's start, damaged
// packets and regions, the end of the file, blocks boundaries and the
// start-time search.
#include "m2ts/stream.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <tuple>

#include "lib/seek_start.hpp"
#include "m2ts/demuxer.hpp"
#include "support/language.hpp"
#include "support/temp_dir.hpp"
#include "synth/ts.hpp"

namespace capsift::m2ts {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using namespace synth::ts;
using test::normalize_for_test;

constexpr std::uint16_t kEng = 0x1200;
constexpr std::uint16_t kGer = 0x1201;

struct Out {
  std::uint32_t pid = 0;
  std::uint64_t pts = 0;
  std::size_t segments = 0;

  friend bool operator==(const Out&, const Out&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Out& o) {
    return os << "{0x" << std::hex << o.pid << std::dec << " @" << o.pts << " x" << o.segments
              << "}";
  }
};

StreamBuilder two_tracks() {
  return StreamBuilder({{kEng, "eng"}, {kGer, "ger"}});
}

// The state over `reader`, without clip information.
TransportStreamDemuxer state_over(io::SeekBufReader reader,
                                  std::optional<std::vector<std::uint32_t>> ids = std::nullopt,
                                  const std::function<void(M2tsMetadata&)>& adjust = {}) {
  auto meta = prepare_m2ts_metadata(reader, std::nullopt, &normalize_for_test);
  EXPECT_TRUE(meta.has_value()) << meta.error().to_string();
  if (adjust) adjust(*meta);
  const ContainerFormat container = container_format(meta->packet_format);
  std::optional<std::span<const std::uint32_t>> view;
  if (ids) view = *ids;
  return TransportStreamDemuxer(std::move(*meta), std::move(reader), container, view);
}

// The state over `file` in memory, which must outlive it.
TransportStreamDemuxer open_state(const Bytes& file,
                                  std::optional<std::vector<std::uint32_t>> ids = std::nullopt,
                                  const std::function<void(M2tsMetadata&)>& adjust = {}) {
  return state_over(io::SeekBufReader::over_bytes(file, io::kLargeBuffer), std::move(ids), adjust);
}

std::vector<Out> drain(TransportStreamDemuxer& state) {
  std::vector<Out> out;
  while (auto item = state.next_display_set()) {
    if (!*item) {
      ADD_FAILURE() << item->error().to_string();
      break;
    }
    out.push_back(
        {(*item)->track_id, (*item)->display_set.pts, (*item)->display_set.segments.size()});
  }
  return out;
}

std::vector<Out> extract(const Bytes& file, std::optional<std::vector<std::uint32_t>> ids = {}) {
  auto state = open_state(file, std::move(ids));
  return drain(state);
}

TEST(M2tsStream, SelectedPidsInFileOrderWithLanguages) {
  StreamBuilder b = two_tracks();
  b.display_set(kEng, 90'000).video(1000, 5).display_set(kGer, 95'000).video(2000, 5);
  b.display_set(kEng, 180'000).display_set(kGer, 185'000).video(3000, 5);
  for (const bool m2ts : {false, true}) {
    const Bytes input = b.bytes(m2ts);
    auto state = open_state(input);
    std::vector<std::pair<std::uint32_t, std::optional<std::string>>> tracks;
    std::vector<Out> sets;
    while (auto item = state.next_display_set()) {
      ASSERT_TRUE(*item);
      EXPECT_EQ((*item)->container,
                m2ts ? ContainerFormat::M2ts : ContainerFormat::TransportStream);
      tracks.emplace_back((*item)->track_id, (*item)->language);
      sets.push_back({(*item)->track_id, (*item)->display_set.pts, 5});
    }
    EXPECT_EQ(sets,
              (std::vector<Out>{
                  {kEng, 90'000, 5}, {kGer, 95'000, 5}, {kEng, 180'000, 5}, {kGer, 185'000, 5}}))
        << m2ts;
    EXPECT_EQ(tracks[0].second, "en");
    EXPECT_EQ(tracks[1].second, "de");
    EXPECT_FALSE(state.next_display_set().has_value());
  }
}

TEST(M2tsStream, TrackFilter) {
  StreamBuilder b = two_tracks();
  b.display_set(kEng, 90'000).display_set(kGer, 95'000).display_set(kEng, 180'000);
  const Bytes file = b.bytes(true);
  EXPECT_EQ(extract(file, std::vector<std::uint32_t>{kGer}), (std::vector<Out>{{kGer, 95'000, 5}}));
  // No PID selected: the whole file is read and nothing comes out.
  auto state = open_state(file, std::vector<std::uint32_t>{7});
  EXPECT_TRUE(drain(state).empty());
  EXPECT_EQ(state.position(), file.size());
}

TEST(M2tsStream, FinalFlushFollowsTheSelectedPidOrder) {
  // Each track's last END is in the last PES packet of its PID, so both
  // display sets complete only when the input ends; they come out in PMT
  // order, not file order.
  StreamBuilder b = two_tracks();
  b.display_set(kGer, 50'000).display_set(kEng, 90'000);
  EXPECT_EQ(extract(b.bytes()), (std::vector<Out>{{kEng, 90'000, 5}, {kGer, 50'000, 5}}));
}

TEST(M2tsStream, LastDisplaySetWithoutItsEndIsKeptUnlessCut) {
  StreamBuilder b = two_tracks();
  b.display_set(kEng, 90'000);
  auto ger = display_set_pes(50'000, 400);
  ger.pop_back();  // the END never came
  for (const Bytes& p : ger) b.pes(kGer, p);
  const Bytes file = b.bytes();
  EXPECT_EQ(extract(file), (std::vector<Out>{{kEng, 90'000, 5}, {kGer, 50'000, 4}}));
  // Cut inside the ODS's PES packet: that display set is not whole.
  const Bytes cut(file.begin(), file.end() - static_cast<std::ptrdiff_t>(kPacket));
  EXPECT_EQ(extract(cut), (std::vector<Out>{{kEng, 90'000, 5}}));
}

TEST(M2tsStream, TimesRelativeToTheClipStartWithNothingBeforeIt) {
  // Three display sets before the presentation start (at 100 000), one of
  // them with a DTS, and two after it; a decoding time before the start
  // of a display set after it is floored at 0.
  StreamBuilder b = two_tracks();
  b.display_set(kEng, 60'000).display_set(kGer, 70'000).display_set(kEng, 90'000, 8, 0x00, 80'000);
  b.display_set(kEng, 150'000, 8, 0x80, 95'000).display_set(kEng, 180'000);
  const Bytes input = b.bytes(true);
  const auto times = [&](ReadingTimes reading) {
    auto reader = io::SeekBufReader::over_bytes(input, io::kLargeBuffer);
    auto metadata = prepare_m2ts_metadata(reader, std::nullopt, &normalize_for_test);
    EXPECT_TRUE(metadata);
    metadata->start_pts = 100'000;
    TransportStreamDemuxer state(std::move(*metadata), std::move(reader), ContainerFormat::M2ts,
                                 std::nullopt, {}, std::move(reading));
    std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> got;
    while (auto item = state.next_display_set()) {
      EXPECT_TRUE(*item);
      if (!*item) break;
      for (const auto& s : (*item)->display_set.segments) {
        EXPECT_EQ(s.pts, (*item)->display_set.pts);
        EXPECT_EQ(s.dts, (*item)->display_set.segments.front().dts);
      }
      got.emplace_back((*item)->track_id, (*item)->display_set.pts,
                       (*item)->display_set.segments.front().dts);
    }
    return got;
  };
  // Left out, with one note per track that loses display sets.
  std::vector<std::string> notes;
  using Seen = std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(times({false, [&](const std::string& text) { notes.push_back(text); }}),
            (Seen{{kEng, 50'000, 0}, {kEng, 80'000, 0}}));
  const std::string left_out =
      ": display sets before the clip's presentation start are left out; they cannot show on "
      "the disc's timeline";
  EXPECT_EQ(notes, (std::vector<std::string>{"track 4608" + left_out, "track 4609" + left_out}));
  // Clip times: every display set, with the times the stream carries (the
  // last of each track completes at the end, in PID order).
  EXPECT_EQ(times({true, nullptr}), (Seen{{kEng, 60'000, 0},
                                          {kEng, 90'000, 80'000},
                                          {kEng, 150'000, 95'000},
                                          {kEng, 180'000, 0},
                                          {kGer, 70'000, 0}}));
}

// The packet index of the first packet of the n-th PES packet on `pid`, in
// a stream of `size`-byte packets.
std::size_t packet_index_of(const Bytes& file, std::uint16_t pid, std::size_t nth,
                            std::size_t size = kPacket) {
  for (std::size_t i = 0, seen = 0; (i + 1) * size <= file.size(); ++i) {
    const auto p = std::span(file).subspan(i * size + size - kPacket, kPacket);
    if (((p[1] & 0x1F) << 8 | p[2]) == pid && (p[1] & 0x40) && seen++ == nth) return i;
  }
  return file.size();
}

TEST(M2tsStream, DamagedPacketCostsOnlyThatPacket) {
  StreamBuilder b = two_tracks();
  b.display_set(kEng, 90'000).video(1000, 20).display_set(kEng, 180'000, 600).video(2000, 20);
  b.display_set(kGer, 270'000).video(3000, 3);
  const Bytes clean = b.bytes();
  const std::vector<Out> all = {{kEng, 90'000, 5}, {kEng, 180'000, 5}, {kGer, 270'000, 5}};
  ASSERT_EQ(extract(clean), all);

  // A video packet without its sync byte: nothing is lost.
  Bytes video_hit = clean;
  video_hit[(packet_index_of(clean, StreamBuilder::kVideoPid, 0) + 5) * kPacket] = 0x00;
  EXPECT_EQ(extract(video_hit), all);
  // The second packet of the second display set's ODS (a 600-byte segment
  // over four packets): that ODS is cut short and left out, everything else
  // stays.
  Bytes ods_hit = clean;
  ods_hit[(packet_index_of(clean, kEng, 8) + 1) * kPacket] = 0x46;
  EXPECT_EQ(extract(ods_hit),
            (std::vector<Out>{{kEng, 90'000, 5}, {kEng, 180'000, 4}, {kGer, 270'000, 5}}));
  // The same on the M2TS framing, where the sync byte follows the prefix.
  Bytes m2ts_hit = b.bytes(true);
  m2ts_hit[(packet_index_of(clean, StreamBuilder::kVideoPid, 0) + 5) * 192 + 4] = 0x00;
  EXPECT_EQ(extract(m2ts_hit), all);
}

TEST(M2tsStream, DamagedRegion) {
  // Zeros inserted between display sets, at an offset that breaks the grid.
  const auto with_damage = [](std::size_t length) {
    StreamBuilder before = two_tracks();
    before.display_set(kEng, 90'000).display_set(kGer, 95'000).video(1000, 10);
    Bytes file = before.bytes(true);
    file.resize(file.size() + length, 0x00);
    StreamBuilder after = two_tracks();
    after.display_set(kEng, 900'000).display_set(kGer, 905'000).video(2000, 10);
    append(file, after.bytes(true));
    return file;
  };
  // Within resync's reach: the grid is found again and reading goes on.
  EXPECT_EQ(extract(with_damage(100'003)),
            (std::vector<Out>{
                {kEng, 90'000, 5}, {kGer, 95'000, 5}, {kEng, 900'000, 5}, {kGer, 905'000, 5}}));
  // Longer than 256 KiB: the rest of the file is given up without an error,
  // and what was read before is flushed.
  EXPECT_EQ(extract(with_damage(300'000)),
            (std::vector<Out>{{kEng, 90'000, 5}, {kGer, 95'000, 5}}));
}

TEST(M2tsStream, StopsAtTheFileSize) {
  StreamBuilder b = two_tracks();
  b.display_set(kEng, 90'000).display_set(kGer, 95'000);
  const std::vector<Out> both = {{kEng, 90'000, 5}, {kGer, 95'000, 5}};
  // A file cut inside a packet: the PES packets before the cut are
  // flushed, then the reading ends with an error saying where the file was
  // cut, on one thread and in ranges alike.
  for (const bool m2ts : {false, true}) {
    for (const std::size_t ranges : {std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::to_string(m2ts) + " " + std::to_string(ranges));
      Bytes file = b.bytes(m2ts);
      const std::size_t whole = file.size();
      const Bytes half = payload_packet(kEng, true, pes_packet(99, std::nullopt, Bytes(100, 0)));
      file.insert(file.end(), half.begin(), half.begin() + 90);
      auto reader = io::SeekBufReader::over_bytes(file, io::kLargeBuffer);
      auto meta = prepare_m2ts_metadata(reader, std::nullopt, &normalize_for_test);
      ASSERT_TRUE(meta);
      TransportStreamDemuxer state(std::move(*meta), std::move(reader),
                                   m2ts ? ContainerFormat::M2ts : ContainerFormat::TransportStream,
                                   std::nullopt, ScanPlan{ranges, 4 * 192});
      std::vector<Out> got;
      std::optional<std::string> error;
      while (auto item = state.next_display_set()) {
        if (!*item) {
          error = item->error().to_string();
          continue;
        }
        got.push_back({(*item)->track_id, (*item)->display_set.pts, 5});
      }
      EXPECT_EQ(got, both);
      EXPECT_EQ(error, "I/O error: Packet at byte " + std::to_string(whole) + " runs to byte " +
                           std::to_string(whole + (m2ts ? 192 : 188)) +
                           ", past the end of the file at byte " + std::to_string(whole + 90));
    }
  }
  // Bytes added after the metadata pass measured the file are not read.
  TempDir dir;
  const Bytes file = b.bytes(true);
  const auto path = dir.write("in.m2ts", file);
  auto state = state_over(*io::SeekBufReader::open(path, io::kLargeBuffer));
  StreamBuilder more = two_tracks();
  more.display_set(kEng, 500'000);
  const Bytes extra = more.bytes(true);
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(extra.data()),
             static_cast<std::streamsize>(extra.size()));
  EXPECT_EQ(drain(state), both);
  EXPECT_EQ(state.position(), file.size());
}

TEST(M2tsStream, PacketAcrossTwoBlocks) {
  // A display set whose packets straddle the end of the first 2 MiB block.
  for (const std::size_t size : {std::size_t{188}, std::size_t{192}}) {
    const std::size_t packets_in_block = kReadBlockSize / size;
    StreamBuilder b = two_tracks();
    b.video(1000, packets_in_block - 2 - 5);
    b.display_set(kEng, 90'000, 2000).video(2000, 10).display_set(kGer, 95'000);
    EXPECT_EQ(extract(b.bytes(size == 192)),
              (std::vector<Out>{{kEng, 90'000, 5}, {kGer, 95'000, 5}}))
        << size;
  }
}

// About 8.6 MiB: video PES starts every 100 packets, 0.1 s apart, and an
// English display set every second.
Bytes long_stream() {
  StreamBuilder b = two_tracks();
  for (std::uint64_t k = 0; k < 470; ++k) {
    if (k % 10 == 5) b.display_set(kEng, k * 9'000 + 10);
    b.video(k * 9'000, 100);
  }
  return b.bytes(true);
}

TEST(M2tsStream, StartTimeSearch) {
  const Bytes file = long_stream();
  const std::uint64_t after_tables = 2 * 192;

  // 40 s: the display set due at 40.5 s starts at `due`. Reading resumes
  // before it, and not much more than two search resolutions before.
  const std::size_t due = packet_index_of(file, kEng, 5 * 40, 192) * 192;
  auto state = open_state(file);
  lib::seek_start(kTransportStreamDemuxer, state, 40'000.0);
  EXPECT_LE(state.position(), due);
  EXPECT_GE(state.position() + 2 * kSeekResolution + 256 * 1024, due);
  EXPECT_EQ(state.position() % 192, 0u);
  const auto sets = drain(state);
  ASSERT_FALSE(sets.empty());
  EXPECT_GT(sets.front().pts, 10u * 9'000);
  EXPECT_LE(sets.front().pts, 405u * 9'000 + 10);
  EXPECT_EQ(sets.back().pts, 465u * 9'000 + 10);

  // Start 0 reads from the first byte; no start, or no end time, moves
  // nothing.
  auto from_zero = open_state(file);
  from_zero.set_end(1000.0);
  lib::seek_start(kTransportStreamDemuxer, from_zero, 0.0);
  EXPECT_EQ(from_zero.position(), 0u);
  auto no_start = open_state(file);
  no_start.set_end(1000.0);
  EXPECT_EQ(no_start.position(), after_tables);
  auto no_end = open_state(file, {}, [](M2tsMetadata& m) { m.end_pts.reset(); });
  lib::seek_start(kTransportStreamDemuxer, no_end, 20'000.0);
  EXPECT_EQ(no_end.position(), after_tables);
}

}  // namespace
}  // namespace capsift::m2ts
