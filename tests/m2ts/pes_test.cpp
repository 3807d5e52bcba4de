#include "m2ts/pes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "synth/ts.hpp"

namespace capsift::m2ts {
namespace {

using namespace synth::ts;

using Segments = std::vector<PgsSegment>;

const Bytes kPcs = raw_segment(0x16, Bytes{1, 2, 3});
const Bytes kEnd = raw_segment(0x80, Bytes{});

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) append(out, p);
  return out;
}

// A PES packet with flags byte 7 and header data `header` (H = its size)
// exactly as given.
Bytes pes_raw(std::uint8_t flags, const Bytes& header, const Bytes& payload) {
  Bytes p = {
      0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x81, flags, static_cast<std::uint8_t>(header.size())};
  append(p, header);
  append(p, payload);
  return p;
}

TEST(ParseTimestamp, ThirtyThreeBitsMarkersIgnored) {
  const auto parse = [](const Bytes& b) {
    return parse_timestamp(std::span<const std::uint8_t, 5>(b.data(), 5));
  };
  EXPECT_EQ(parse(timestamp((1ull << 33) - 1)), (1ull << 33) - 1);
  const Bytes t = timestamp(1164889);
  EXPECT_EQ(parse(t), 1164889u);
  Bytes bare = t;  // markers and prefix nibble cleared
  bare[0] &= 0x0E;
  bare[2] &= 0xFE;
  bare[4] &= 0xFE;
  EXPECT_EQ(parse(bare), 1164889u);
}

TEST(PesReassemblerEmit, HeaderRulesAndTimeStamps) {
  const Bytes pts = timestamp(900000, 3);
  const Bytes dts = timestamp(899000, 1);
  const Bytes body = cat({kPcs, kEnd});
  struct Case {
    const char* name;
    Bytes pes;
    std::size_t segments;
    std::uint64_t pts;
    std::uint64_t dts;
  };
  const Case cases[] = {
      {"PTS and DTS", pes_raw(0xC0, cat({pts, dts}), body), 2, 900000, 899000},
      {"PTS only", pes_raw(0x80, pts, body), 2, 900000, 0},
      {"PTS flag, H = 4", pes_raw(0x80, Bytes(4, 0xFF), body), 2, 0, 0},
      {"both flags, H = 5", pes_raw(0xC0, pts, body), 2, 900000, 0},
      {"DTS flag alone", pes_raw(0x40, cat({pts, dts}), body), 2, 0, 0},
      {"stuffing after the time stamps", pes_raw(0xC0, cat({pts, dts, Bytes(3, 0xFF)}), body), 2,
       900000, 899000},
      {"empty payload", pes_raw(0x80, pts, {}), 0, 0, 0},
      {"H past the bytes",
       [&] {
         Bytes b = pes_raw(0x80, pts, {});
         b[8] = 6;
         return b;
       }(),
       0, 0, 0},
      {"no start code",
       [&] {
         Bytes b = pes_raw(0x80, pts, body);
         b[2] = 0x00;
         return b;
       }(),
       0, 0, 0},
      {"8 bytes", Bytes{0x00, 0x00, 0x01, 0xBD, 0, 0, 0x81, 0x00}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PesReassembler r;
    EXPECT_TRUE(r.push(true, c.pes).empty()) << c.name;
    const Segments got = r.emit();
    EXPECT_FALSE(r.started()) << c.name;
    ASSERT_EQ(got.size(), c.segments) << c.name;
    for (const PgsSegment& s : got) {
      EXPECT_EQ(s.pts, c.pts) << c.name;
      EXPECT_EQ(s.dts, c.dts) << c.name;
    }
    if (c.segments == 2) {
      EXPECT_EQ(got[0], (PgsSegment{{1, 2, 3}, c.pts, c.dts, SegmentType::Pcs})) << c.name;
      EXPECT_EQ(got[1].segment_type, SegmentType::End) << c.name;
    }
  }
}

TEST(PesReassemblerPush, PesPacketsEndWhereTheNextStarts) {
  const Bytes first = pes_packet(1000, std::nullopt, kPcs);
  const Bytes second = pes_packet(2000, std::nullopt, kEnd);
  PesReassembler r;

  // Bytes before the first start on a PID are dropped.
  EXPECT_TRUE(r.push(false, second).empty());
  EXPECT_FALSE(r.started());
  EXPECT_TRUE(r.emit().empty());

  // Two single-packet PES packets back to back: the first comes out when
  // the second starts, the second only with the flush.
  EXPECT_TRUE(r.push(true, first).empty());
  Segments got = r.push(true, second);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (PgsSegment{{1, 2, 3}, 1000, 0, SegmentType::Pcs}));
  got = r.emit();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (PgsSegment{{}, 2000, 0, SegmentType::End}));

  // After a flush, continuation bytes wait for the next start.
  EXPECT_TRUE(r.push(false, first).empty());
  EXPECT_TRUE(r.emit().empty());
}

TEST(PesReassemblerPush, SegmentAcrossManyPackets) {
  Bytes object(5000);
  for (std::size_t i = 0; i < object.size(); ++i) object[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes pes = pes_packet(123456, 120000, cat({raw_segment(0x15, object), kEnd}));
  PesReassembler r;
  const std::size_t capacity = r.capacity();
  for (int round = 0; round < 3; ++round) {
    Segments out;
    for (const Bytes& packet : packetize(0x1200, pes)) {
      const auto split = std::span(packet).subspan(4);
      const std::size_t af = (packet[3] & 0x20) ? 1 + packet[4] : 0;
      for (PgsSegment& s : r.push((packet[1] & 0x40) != 0, split.subspan(af))) {
        out.push_back(std::move(s));
      }
    }
    for (PgsSegment& s : r.emit()) out.push_back(std::move(s));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (PgsSegment{object, 123456, 120000, SegmentType::Ods}));
  }
  // The buffer was allocated once and reused.
  EXPECT_EQ(capacity, kPesInitialCapacity);
  EXPECT_EQ(r.capacity(), capacity);
}

TEST(PesReassemblerPush, PesPacketOfExactlyTheLimitIsKeptWhole) {
  // ODS segments filling a PES packet to exactly kMaxPesSize bytes all come
  // out; with one byte more, the last segment (which declares that byte)
  // is cut by the limit and dropped.
  for (const std::size_t total : {kMaxPesSize, kMaxPesSize + 1}) {
    Bytes pes = pes_raw(0x00, {}, {});
    std::size_t segments = 0;
    while (pes.size() < total) {
      const std::size_t body = std::min<std::size_t>(65'535, total - pes.size() - 3);
      append(pes, raw_segment(0x15, Bytes(body, 0x2A)));
      ++segments;
    }
    ASSERT_EQ(pes.size(), total);
    PesReassembler r;
    for (std::size_t at = 0; at < pes.size(); at += 184) {
      const std::size_t n = std::min<std::size_t>(184, pes.size() - at);
      r.push(at == 0, std::span(pes).subspan(at, n));
    }
    EXPECT_EQ(r.emit().size(), total == kMaxPesSize ? segments : segments - 1) << total;
  }
}

TEST(PesReassemblerPush, OverlongPesPacketIsCappedNotGrown) {
  // A PES packet that never ends: the first segment survives, the rest of
  // the bytes past the limit are dropped, and the buffer stops growing.
  PesReassembler r;
  r.push(true, pes_packet(7, std::nullopt, kPcs));
  const Bytes filler(184, 0x15);
  for (std::size_t total = 0; total <= kMaxPesSize + 1000; total += filler.size()) {
    EXPECT_TRUE(r.push(false, filler).empty());
  }
  EXPECT_LE(r.capacity(), kMaxPesSize);
  const Segments got = r.emit();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], (PgsSegment{{1, 2, 3}, 7, 0, SegmentType::Pcs}));
  // Reassembly carries on normally afterwards.
  r.push(true, pes_packet(8, std::nullopt, kEnd));
  EXPECT_EQ(r.emit().size(), 1u);
}

}  // namespace
}  // namespace capsift::m2ts
