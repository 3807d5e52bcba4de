/*
 * Tests the packet layer of the transport-stream reader: telling 188-byte TS framing from 192-byte
 * M2TS framing, splitting a packet into header and payload, reading a PTS from a packet that
 * starts a PES packet, and finding the packet grid again in a block or through a reader. The cases
 * are built with the synth helpers, mostly from null packets or zero-filled buffers with 0x47
 * placed by hand. Each case is checked against the value returned, the reader's position
 * afterwards, or the exact error text.
 */
#include "m2ts/ts_packet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synth/ts.hpp"

namespace capsift::m2ts {
namespace {

using namespace synth::ts;

// A reader over `bytes`, which must outlive it.
io::SeekBufReader open_reader(const Bytes& bytes) {
  // Default buffer size; the resync tests count this reader's OS reads.
  return io::SeekBufReader::over_bytes(bytes);
}

std::vector<Bytes> null_packets(std::size_t n) {
  // Each null packet carries a full 184-byte zero payload, so a stream of them has 0x47 only at
  // packet starts.
  return std::vector<Bytes>(n, raw_packet(0x1FFF, false, 1, Bytes(184, 0x00)));
}

TEST(DetectPacketFormat, FramingsAndFailures) {
  // Bytes 0, 188, ... and 4, 196, ... are all 0x47: M2ts is tested first.
  Bytes both(kDetectProbeSize, 0x00);
  // Five sync bytes on each grid, at 0 to 752 for TS and 4 to 772 for M2TS; detection must accept
  // both and pick M2TS.
  for (std::size_t k = 0; k < 5; ++k) both[k * 188] = both[4 + k * 192] = 0x47;
  Bytes ts_broken = stream(null_packets(7));
  // 752 is 4 × 188, the fifth packet's sync byte.
  ts_broken[752] = 0x48;
  Bytes m2ts_broken = stream(null_packets(6), true);
  // 772 is 4 × 192 + 4, the fifth sync byte after its four-byte prefix.
  m2ts_broken[772] = 0x00;

  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<PacketFormat> format;
    std::string error;
  };
  const Case cases[] = {
      {"ts", stream(null_packets(7)), PacketFormat::Ts, ""},
      {"m2ts", stream(null_packets(6), true), PacketFormat::M2ts, ""},
      {"both patterns", both, PacketFormat::M2ts, ""},
      {"fifth ts sync lost", ts_broken, std::nullopt, "invalid TS: no valid TS sync pattern found"},
      // The fifth sync byte of the 188-byte grid is still there, but an M2ts
      // file that loses one is not taken for a Ts file.
      {"fifth m2ts sync lost", m2ts_broken, std::nullopt,
       "invalid TS: no valid TS sync pattern found"},
      {"four packets", stream(null_packets(4)), std::nullopt,
       "I/O error: failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    auto reader = open_reader(c.bytes);
    ASSERT_TRUE(reader.skip(3));  // detection starts from the file's start
    auto got = detect_packet_format(reader);
    if (c.format) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
      EXPECT_EQ(*got, *c.format) << c.name;
      // The position is the probe size counted from byte 0, not from 3, so detection seeks back to
      // the start before reading.
      EXPECT_EQ(reader.position(), kDetectProbeSize) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().to_string(), c.error) << c.name;
    }
  }
}

TEST(ProbePacketFormat, NeedsTheWholeProbe) {
  const Bytes ts = stream(null_packets(7));
  EXPECT_EQ(probe_packet_format(ts), PacketFormat::Ts);
  // One byte short of the probe gives no format rather than a partial guess.
  EXPECT_EQ(probe_packet_format(std::span(ts).first(kDetectProbeSize - 1)), std::nullopt);
  EXPECT_EQ(container_format(PacketFormat::M2ts), ContainerFormat::M2ts);
  EXPECT_EQ(container_format(PacketFormat::Ts), ContainerFormat::TransportStream);
  EXPECT_EQ(packet_size(PacketFormat::M2ts), 192u);
  EXPECT_EQ(packet_size(PacketFormat::Ts), 188u);
}

TEST(ExtractPayload, HeaderFieldsAndPayloadBounds) {
  Bytes stuffed_af(1, 200);  // control 2: the length byte is never read
  struct Case {
    const char* name;
    Bytes packet;
    TsHeader header;
    std::size_t payload_start;  // 188 = empty payload
    std::string error;
  };
  // For control 3 the payload starts at 4 + 1 + length, e.g. length 10 gives 15; length 183
  // reaches 188 and leaves it empty, and 184 would run to 189.
  const Case cases[] = {
      {"payload only", raw_packet(0x1FFF, true, 1, Bytes{}, 15), {0x1FFF, true, 1, 15}, 4, ""},
      {"adaptation field only, oversized length",
       raw_packet(0x100, false, 2, stuffed_af, 3),
       {0x100, false, 2, 3},
       188,
       ""},
      {"control 0", raw_packet(0x42, false, 0, Bytes{}), {0x42, false, 0, 0}, 188, ""},
      {"both, length 10", raw_packet(0x1200, true, 3, Bytes{10}), {0x1200, true, 3, 0}, 15, ""},
      {"both, length 0", raw_packet(0x1200, false, 3, Bytes{0}), {0x1200, false, 3, 0}, 5, ""},
      {"both, length 183",
       raw_packet(0x1200, false, 3, Bytes{183}),
       {0x1200, false, 3, 0},
       188,
       ""},
      {"both, length 184",
       raw_packet(0x1200, false, 3, Bytes{184}),
       {},
       0,
       "invalid TS: adaptation field exceeds packet"},
      {"both, length 255",
       raw_packet(0x1200, false, 3, Bytes{255}),
       {},
       0,
       "invalid TS: adaptation field exceeds packet"},
  };
  for (const Case& c : cases) {
    // The fixed 188-byte extent is taken from the vector's data, so each case packet must be at
    // least that long.
    auto got = extract_payload(std::span<const std::uint8_t, 188>(c.packet.data(), 188));
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().to_string(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
    EXPECT_EQ(got->header, c.header) << c.name;
    EXPECT_EQ(got->payload.size(), 188 - c.payload_start) << c.name;
    // A view into the packet, not a copy.
    if (!got->payload.empty()) {
      // Pointer equality shows the payload is a view at offset payload_start inside the case's
      // packet.
      EXPECT_EQ(got->payload.data(), c.packet.data() + c.payload_start) << c.name;
    }
  }
}

TEST(ExtractPayload, BadSyncByteNamesTheByte) {
  // The error names the byte as 0x followed by two uppercase hex digits.
  for (const auto& [first, text] : std::vector<std::pair<std::uint8_t, std::string>>{
           {0x4A, "0x4A"}, {0x00, "0x00"}, {0xFF, "0xFF"}}) {
    Bytes p = raw_packet(0, true, 1, Bytes{});
    p[0] = first;
    auto got = extract_payload(std::span<const std::uint8_t, 188>(p.data(), 188));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().to_string(), "invalid TS: expected sync 0x47, got " + text);
  }
}

TEST(ExtractPtsFromTsPacket, WhereThePesHeaderFits) {
  // Above 2^32, so the top bit of the 33-bit PTS field must survive decoding.
  const std::uint64_t pts = (1ull << 32) + 12345;
  const Bytes pes = pes_packet(pts, std::nullopt, Bytes{});
  // The PES header with a PTS takes 14 bytes; 4 header + 1 length + 169 fill leaves exactly 14,
  // while 170 leaves 13 and the PTS no longer fits.
  const auto with_af = [&](std::uint8_t af_length) {
    Bytes body = {af_length};
    body.resize(1 + af_length, 0xFF);
    append(body, pes);
    return raw_packet(0x1011, true, 3, body);
  };
  Bytes h4 = pes;
  // Offset 8 is the PES header data length; 4 is too short for a 5-byte PTS.
  h4[8] = 4;
  Bytes no_flag = pes;
  // Offset 7 holds the PTS/DTS flags; 0x40 sets the pair to 01, which must not count as a PTS.
  no_flag[7] = 0x40;
  Bytes no_start = pes;
  // Breaks the 00 00 01 start code.
  no_start[2] = 0x02;
  Bytes short_packet = raw_packet(0x1011, true, 1, pes);
  short_packet.pop_back();

  struct Case {
    const char* name;
    Bytes packet;
    std::optional<std::uint64_t> pts;
  };
  const Case cases[] = {
      {"payload only", raw_packet(0x1011, true, 1, pes), pts},
      {"adaptation field 169", with_af(169), pts},
      {"adaptation field 170", with_af(170), std::nullopt},
      {"adaptation field only", raw_packet(0x1011, true, 2, pes), std::nullopt},
      {"control 0", raw_packet(0x1011, true, 0, pes), std::nullopt},
      {"header length 4", raw_packet(0x1011, true, 1, h4), std::nullopt},
      {"no PTS flag", raw_packet(0x1011, true, 1, no_flag), std::nullopt},
      {"no start code", raw_packet(0x1011, true, 1, no_start), std::nullopt},
      {"187 bytes", short_packet, std::nullopt},
  };
  // Any packet that cannot yield a PTS gives nullopt, never an error.
  for (const Case& c : cases) EXPECT_EQ(extract_pts_from_ts_packet(c.packet), c.pts) << c.name;
}

TEST(FindPacketGrid, FromTheMiddleOfAPacket) {
  const Bytes ts = stream(null_packets(3));
  // From offset 50, the next sync byte sits at 188 − 50 = 138.
  EXPECT_EQ(find_packet_grid(std::span(ts).subspan(50), PacketFormat::Ts), 138u);
  EXPECT_EQ(find_packet_grid(ts, PacketFormat::Ts, 1), 188u);
  const Bytes m2 = stream(null_packets(3), true);
  // For M2TS the result is the prefix start, 192 − 7 = 185, not the sync byte at 189.
  EXPECT_EQ(find_packet_grid(std::span(m2).subspan(7), PacketFormat::M2ts), 185u);
  // Only one sync byte left in the block: no grid.
  EXPECT_EQ(find_packet_grid(std::span(ts).subspan(200), PacketFormat::Ts), std::nullopt);
}

TEST(Resync, TooLittleRoomReadsNothing) {
  const Bytes packets = stream(null_packets(4));
  auto reader = open_reader(packets);
  // A limit one byte short of two packets returns no grid without touching the file or moving the
  // reader.
  auto got = resync(reader, PacketFormat::Ts, 2 * 188 - 1);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_EQ(reader.os_reads(), 0u);
  EXPECT_EQ(reader.position(), 0u);
}

TEST(Resync, LoneSyncBytesAreNotAGrid) {
  // 0x47 every 101 bytes never has a partner one packet on, over several
  // windows.
  Bytes data(200'000, 0x00);
  // Neither 188 nor 192 is a multiple of 101, so no 0x47 ever has another one exactly a packet
  // further on.
  for (std::size_t i = 0; i < data.size(); i += 101) data[i] = 0x47;
  for (PacketFormat format : {PacketFormat::Ts, PacketFormat::M2ts}) {
    auto reader = open_reader(data);
    auto got = resync(reader, format, data.size());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::nullopt);
  }
}

TEST(Resync, FindsTheGrid) {
  struct Case {
    const char* name;
    PacketFormat format;
    std::uint64_t start;     // reader position before the call
    std::uint64_t sync_at;   // where the first of two sync bytes goes
    std::uint64_t expected;  // packet start returned
  };
  // The first window tests offsets below 65536 - 188; a pair starting just
  // past that straddles the window's end and is found in the second one.
  const Case cases[] = {
      {"ts in first window", PacketFormat::Ts, 0, 1000, 1000},
      {"ts straddling two windows", PacketFormat::Ts, 0, 65536 - 188 + 10, 65536 - 188 + 10},
      {"ts at the last offset of the first window", PacketFormat::Ts, 0, 65536 - 189, 65536 - 189},
      {"ts from a later position", PacketFormat::Ts, 5000, 70000, 70000},
      {"m2ts returns the prefix", PacketFormat::M2ts, 0, 30004, 30000},
      {"m2ts straddling two windows", PacketFormat::M2ts, 100, 100 + 65536 - 100, 65536 - 4},
  };
  for (const Case& c : cases) {
    Bytes data(200'000, 0x00);
    const std::size_t p = packet_size(c.format);
    // Two sync bytes one packet apart are the least resync accepts as a grid.
    data[c.sync_at] = data[c.sync_at + p] = 0x47;
    auto reader = open_reader(data);
    ASSERT_TRUE(reader.seek_to(c.start));
    // The limit is the bytes left from the start position, so the search may run to the end of the
    // data.
    auto got = resync(reader, c.format, data.size() - c.start);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
    // On success the reader is left at the returned packet start, ready to read that packet.
    EXPECT_EQ(reader.position(), c.expected) << c.name;
  }
}

TEST(Resync, EndOfFileMeansNothingFound) {
  // A limit beyond the file: the window read fails and is not an error.
  Bytes data(1000, 0x00);
  data[900] = 0x47;
  auto reader = open_reader(data);
  // The lone sync at 900 has no partner, and the short read past the 1000-byte end reports no grid
  // instead of failing.
  auto got = resync(reader, PacketFormat::Ts, 256 * 1024);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::nullopt);
}

}  // namespace
}  // namespace capsift::m2ts
