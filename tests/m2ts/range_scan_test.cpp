// The scan in byte ranges against the walk on one thread: on every sample
// and on hand-built streams (PES packets across the cuts, a PES packet
// longer than a range, ranges without a subtitle packet, damage, moved
// grids, a cut file), 2 and 7 ranges, in one round or in many, give the
// same display sets, byte for byte and in the same order, as one range.
#include "m2ts/stream.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/language.hpp"
#include "synth/ts.hpp"

namespace capsift::m2ts {
namespace {

namespace fs = std::filesystem;
using namespace synth::ts;
using test::normalize_for_test;

constexpr std::uint16_t kEng = 0x1200;
constexpr std::uint16_t kGer = 0x1201;

const fs::path kTestdata = CAPSIFT_TESTDATA;

// Everything a reading hands out: each display set as its track, language,
// container and the bytes of its segments, then how the reading ended.
struct Reading {
  std::vector<std::string> items;
  std::string end;
  std::uint64_t position = 0;
};

Reading read_all(TransportStreamDemuxer state) {
  Reading out;
  while (auto item = state.next_display_set()) {
    if (!*item) {
      out.end = item->error().to_string();
      continue;
    }
    const TrackDisplaySet& set = **item;
    std::string text = std::to_string(set.track_id) + " " + set.language.value_or("-") + " " +
                       std::to_string(static_cast<int>(set.container)) + ":";
    for (const PgsSegment& segment : set.display_set.segments) {
      const auto bytes = segment.to_bytes();
      text.append(bytes.begin(), bytes.end());
    }
    out.items.push_back(std::move(text));
  }
  out.position = state.position();
  return out;
}

TransportStreamDemuxer state_over(io::SeekBufReader reader, const std::optional<fs::path>& path,
                                  const std::optional<std::vector<std::uint32_t>>& ids,
                                  ScanPlan plan) {
  auto meta = prepare_m2ts_metadata(reader, path, &normalize_for_test);
  EXPECT_TRUE(meta.has_value()) << meta.error().to_string();
  const ContainerFormat container = container_format(meta->packet_format);
  std::optional<std::span<const std::uint32_t>> view;
  if (ids) view = *ids;
  return TransportStreamDemuxer(std::move(*meta), std::move(reader), container, view, plan);
}

struct Plan {
  ScanPlan plan;
  const char* name;
};

// One round of 2 or 7 ranges over these small files, and rounds of small
// ranges, so that cuts fall everywhere.
const Plan kPlans[] = {
    {{.ranges = 2}, "2 ranges"},
    {{.ranges = 7}, "7 ranges"},
    {{.ranges = 2, .range_size = 4096}, "2 ranges of 4 KiB"},
    {{.ranges = 7, .range_size = 1000}, "7 ranges of 1000 B"},
    {{.ranges = 3, .range_size = 20'000}, "3 ranges of 20 kB"},
};

void expect_same(const Reading& got, const Reading& want, const std::string& what) {
  EXPECT_EQ(got.end, want.end) << what;
  EXPECT_EQ(got.position, want.position) << what;
  ASSERT_EQ(got.items.size(), want.items.size()) << what;
  for (std::size_t i = 0; i < got.items.size(); ++i) {
    ASSERT_TRUE(got.items[i] == want.items[i]) << what << ": display set " << i << " differs";
  }
}

// Every plan reads `file` (in memory) as one range does.
void expect_ranges_agree(const Bytes& file, const std::string& name,
                         const std::optional<std::vector<std::uint32_t>>& ids = std::nullopt,
                         std::span<const Plan> plans = kPlans) {
  const auto read = [&](ScanPlan plan) {
    return read_all(
        state_over(io::SeekBufReader::over_bytes(file, io::kLargeBuffer), {}, ids, plan));
  };
  const Reading one = read({.ranges = 1});
  for (const Plan& p : plans) expect_same(read(p.plan), one, name + ", " + p.name);
}

StreamBuilder two_tracks() {
  return StreamBuilder({{kEng, "eng"}, {kGer, "ger"}});
}

// Bytes inserted at `at`.
Bytes with_inserted(Bytes file, std::size_t at, const Bytes& junk) {
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), junk.begin(), junk.end());
  return file;
}

// Display sets of both tracks among video, ODS sizes from one packet to
// several, so that PES packets of both PIDs lie across any cut.
Bytes interleaved(bool m2ts, std::size_t sets = 12) {
  StreamBuilder b = two_tracks();
  for (std::size_t k = 0; k < sets; ++k) {
    b.display_set(kEng, 90'000 * (k + 1), 8 + 500 * (k % 4)).video(k * 3000, 3 + k % 5);
    b.display_set(kGer, 90'000 * (k + 1) + 10, 2000 - 150 * (k % 7)).video(k * 3000 + 1, 2);
  }
  return b.bytes(m2ts);
}

// English display sets whose packets alternate with video packets full of
// false packet headers, "47 52 00 10" (a sync byte, then a payload unit
// start on the English PID) four bytes apart, after 8 stray bytes that move
// the grid. A range whose first byte falls on one believes it is on the
// grid: only the check against the walk before it shows otherwise.
Bytes decoys(bool m2ts) {
  std::vector<Bytes> packets = {
      section_packet(0x0000, pat_section({{1, StreamBuilder::kPmtPid}})),
      section_packet(StreamBuilder::kPmtPid,
                     pmt_section({{0x1B, StreamBuilder::kVideoPid, {}},
                                  {0x90, kEng, language_descriptor("eng")}}))};
  // Enough whole packets first for detection.
  for (int k = 0; k < 6; ++k) {
    packets.push_back(payload_packet(StreamBuilder::kVideoPid, false, Bytes(kPacket - 4, 0x22)));
  }
  Bytes decoy;
  while (decoy.size() < kPacket - 4) append(decoy, Bytes{0x47, 0x52, 0x00, 0x10});
  for (std::uint64_t k = 0; k < 6; ++k) {
    for (const Bytes& pes : display_set_pes(90'000 * (k + 1), 2000)) {
      for (Bytes& p : packetize(kEng, pes)) {
        packets.push_back(std::move(p));
        packets.push_back(payload_packet(StreamBuilder::kVideoPid, false, decoy));
      }
    }
  }
  Bytes file = stream(packets, m2ts);
  return with_inserted(file, 8 * (m2ts ? 192 : 188), Bytes(8, 0x00));
}

TEST(M2tsRangeScan, SamplesReadAlikeInEveryPlan) {
  const fs::path samples[] = {kTestdata / "ts/eng_ger.ts", kTestdata / "ts/eng_ger.m2ts",
                              kTestdata / "ts/eng_ger_nolang.m2ts",
                              kTestdata / "bdmv/BDMV/STREAM/00001.m2ts"};
  for (const fs::path& path : samples) {
    const auto read = [&](ScanPlan plan,
                          const std::optional<std::vector<std::uint32_t>>& ids = std::nullopt) {
      auto reader = io::SeekBufReader::open(path, io::kLargeBuffer);
      EXPECT_TRUE(reader.has_value()) << path;
      return read_all(state_over(std::move(*reader), path, ids, plan));
    };
    const Reading one = read({.ranges = 1});
    EXPECT_GT(one.items.size(), 10u) << path;
    // Cuts every few hundred packets, and one round.
    const Plan plans[] = {{{.ranges = 2}, "2 ranges"},
                          {{.ranges = 7}, "7 ranges"},
                          {{.ranges = 2, .range_size = 65'536}, "2 ranges of 64 KiB"},
                          {{.ranges = 7, .range_size = 40'000}, "7 ranges of 40 kB"}};
    for (const Plan& p : plans) {
      expect_same(read(p.plan), one, path.filename().string() + ", " + p.name);
    }
    // One track of two: the other's packets are passed over in every range.
    const std::vector<std::uint32_t> ger = {kGer};
    const Reading ger_one = read({.ranges = 1}, ger);
    expect_same(read({.ranges = 7, .range_size = 40'000}, ger), ger_one,
                path.filename().string() + ", one track");
  }
}

TEST(M2tsRangeScan, BuiltStreamsReadAlikeInEveryPlan) {
  struct Case {
    std::string name;
    Bytes file;
  };
  std::vector<Case> cases;
  for (const bool m2ts : {false, true}) {
    const std::string framing = m2ts ? "M2TS " : "TS ";
    const std::size_t size = m2ts ? 192 : 188;
    const Bytes clean = interleaved(m2ts);
    cases.push_back({framing + "interleaved", clean});

    // One display set whose ODS is a 60 kB PES packet, longer than many
    // ranges, with video and the other track between its PES packets.
    StreamBuilder big = two_tracks();
    big.display_set(kGer, 45'000);
    auto ods = display_set_pes(90'000, 60'000);
    for (std::size_t k = 0; k < ods.size(); ++k) {
      big.pes(kEng, ods[k]);
      big.video(1000 + k, 2).display_set(kGer, 50'000 + k);
    }
    cases.push_back({framing + "PES longer than a range", big.bytes(m2ts)});

    // Long stretches of video only: whole ranges without a subtitle packet.
    StreamBuilder sparse = two_tracks();
    for (std::uint64_t k = 0; k < 4; ++k) {
      sparse.display_set(kEng, 90'000 * (k + 1), 3000).video(k, 300).display_set(kGer, k + 7);
    }
    cases.push_back({framing + "ranges without subtitles", sparse.bytes(m2ts)});

    // Continuation packets before the first start on a subtitle PID (they
    // are dropped), packets without payload, a start without payload.
    StreamBuilder odd = two_tracks();
    odd.pes(kEng, Bytes(400, 0x5A));  // PES bytes without a start code
    odd.display_set(kEng, 90'000, 700).video(1, 3).display_set(kGer, 95'000, 900).video(2, 30);
    odd.display_set(kEng, 180'000).video(3, 3).display_set(kGer, 185'000);
    Bytes orphan = odd.bytes(m2ts);
    const Bytes continuation = payload_packet(kGer, false, Bytes(184, 0x33));
    const Bytes afc_only = raw_packet(kEng, true, 2, Bytes{183});
    Bytes prefix_framed = m2ts ? synth::ts::m2ts(continuation) : continuation;
    Bytes afc_framed = m2ts ? synth::ts::m2ts(afc_only) : afc_only;
    orphan = with_inserted(orphan, 2 * size, prefix_framed);
    orphan = with_inserted(orphan, 30 * size, afc_framed);
    cases.push_back({framing + "orphans and empty packets", orphan});

    // Continuity: a packet of a long ODS lost, another repeated.
    Bytes lost = clean;
    lost.erase(lost.begin() + 20 * static_cast<std::ptrdiff_t>(size),
               lost.begin() + 21 * static_cast<std::ptrdiff_t>(size));
    const Bytes again(clean.begin() + 30 * static_cast<std::ptrdiff_t>(size),
                      clean.begin() + 31 * static_cast<std::ptrdiff_t>(size));
    cases.push_back({framing + "continuity errors", with_inserted(lost, 31 * size, again)});

    // Garbage between packets moves the grid, once with false sync pairs.
    Bytes fake(3 * size + 11, 0x00);
    fake[5] = fake[5 + size] = 0x47;
    Bytes moved = with_inserted(clean, 17 * size, Bytes(77, 0x00));
    moved = with_inserted(moved, 60 * size + 77, fake);
    cases.push_back({framing + "garbage between packets", moved});

    cases.push_back({framing + "false headers on a moved grid", decoys(m2ts)});

    // Damage longer than resync's reach: the rest of the file is given up.
    cases.push_back(
        {framing + "damage beyond resync", with_inserted(clean, 50 * size + 3, Bytes(300'000, 0))});

    // Cut inside a packet, and cut at a packet boundary inside a PES packet.
    cases.push_back({framing + "cut in a packet", Bytes(clean.begin(), clean.end() - 1000)});
    cases.push_back({framing + "cut between packets",
                     Bytes(clean.begin(), clean.end() - 9 * static_cast<std::ptrdiff_t>(size))});
  }
  for (const Case& c : cases) expect_ranges_agree(c.file, c.name);
  // One track selected.
  expect_ranges_agree(interleaved(true), "M2TS, one track", std::vector<std::uint32_t>{kEng});
}

TEST(M2tsRangeScan, DamageAnywhereReadsAlike) {
  // A lost sync byte or a few stray bytes every few packets (after the
  // ones detection reads): wherever
  // they fall relative to the cuts, the ranges find the same walk.
  const Plan plans[] = {{{.ranges = 7, .range_size = 1000}, "7 ranges of 1000 B"},
                        {{.ranges = 2, .range_size = 2500}, "2 ranges of 2500 B"}};
  for (const bool m2ts : {false, true}) {
    const std::size_t size = m2ts ? 192 : 188;
    const Bytes clean = interleaved(m2ts, 4);
    const std::size_t packets = clean.size() / size;
    for (std::size_t k = 5; k < packets; k += 7) {
      Bytes hit = clean;
      hit[k * size + (m2ts ? 4 : 0)] = 0x00;
      expect_ranges_agree(hit, "sync byte of packet " + std::to_string(k), std::nullopt, plans);
      expect_ranges_agree(with_inserted(clean, k * size + 1, Bytes(5, 0x47)),
                          "stray bytes in packet " + std::to_string(k), std::nullopt, plans);
    }
  }
}

TEST(M2tsRangeScan, ReadsTheWholeFileOnceAndNoMore) {
  // However the body is cut, the bytes counted are the file's, once.
  for (const bool m2ts : {false, true}) {
    const Bytes file = interleaved(m2ts);
    for (const ScanPlan plan : {ScanPlan{.ranges = 1}, ScanPlan{.ranges = 7, .range_size = 1000}}) {
      auto state = state_over(io::SeekBufReader::over_bytes(file, io::kLargeBuffer), {}, {}, plan);
      EXPECT_LE(state.bytes_read(), file.size());
      while (auto item = state.next_display_set()) {
        ASSERT_TRUE(*item);
        EXPECT_LE(state.bytes_read(), file.size());
      }
      EXPECT_EQ(state.bytes_read(), file.size()) << m2ts << " " << plan.ranges;
    }
  }
}

}  // namespace
}  // namespace capsift::m2ts
