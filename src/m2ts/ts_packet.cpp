/*
 * Detects the framing, splits packets in place and finds packet boundaries in transport-stream
 * bytes. detect_packet_format reads the head of the file and hands it to probe_packet_format.
 * extract_payload and extract_pts_from_ts_packet read one 188-byte TS packet and return a view of
 * its payload or its PES time stamp. find_packet_grid searches a block already in memory for the
 * packet grid. resync reads the file forward in overlapping windows, looking for two sync bytes
 * one packet apart, and leaves the reader positioned there.
 */
#include "m2ts/ts_packet.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "m2ts/hex.hpp"
#include "m2ts/timestamp.hpp"

namespace capsift::m2ts {

namespace {

constexpr int kProbeSyncCount = 5;
// The PES header fields read for a time stamp: start code (3), stream id,
// length (2), two flag bytes, header length, PTS (5).
constexpr std::size_t kPesPtsHeaderSize = 14;

// Checks head[first + k * step] for k = 0 to 4. For M2ts that means offsets 4 to 772, all inside
// the kDetectProbeSize bytes that the caller has ensured.
bool sync_run(std::span<const std::uint8_t> head, std::size_t first, std::size_t step) {
  for (int k = 0; k < kProbeSyncCount; ++k) {
    if (head[first + k * step] != kSyncByte) return false;
  }
  return true;
}

}  // namespace

std::optional<PacketFormat> probe_packet_format(std::span<const std::uint8_t> head) {
  if (head.size() < kDetectProbeSize) return std::nullopt;
  if (sync_run(head, kM2tsPrefixSize, kMaxPacketSize)) return PacketFormat::M2ts;
  if (sync_run(head, 0, kTsPacketSize)) return PacketFormat::Ts;
  return std::nullopt;
}

Result<PacketFormat> detect_packet_format(io::SeekBufReader& reader) {
  // The seek is made only when the reader is not already at offset 0.
  if (reader.position() != 0) {
    if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));
  }
  std::array<std::uint8_t, kDetectProbeSize> head{};
  if (auto r = reader.read_exact(head); !r) return fail(std::move(r.error()));
  if (const auto format = probe_packet_format(head)) return *format;
  return fail(PgsError::invalid_ts("no valid TS sync pattern found"));
}

Result<TsPacket> extract_payload(std::span<const std::uint8_t, kTsPacketSize> packet) {
  if (packet[0] != kSyncByte) {
    return fail(PgsError::invalid_ts("expected sync 0x47, got " + hex_byte(packet[0])));
  }
  TsPacket out;
  out.header.pid = packet_pid(packet);
  out.header.payload_unit_start = (packet[1] & 0x40) != 0;
  out.header.adaptation_field_control = static_cast<std::uint8_t>((packet[3] >> 4) & 0x03);
  out.header.continuity_counter = static_cast<std::uint8_t>(packet[3] & 0x0F);
  // Without the payload bit, the payload stays empty and the adaptation field is never read.
  if ((out.header.adaptation_field_control & 0x01) == 0) return out;
  std::size_t start = 4;
  if ((out.header.adaptation_field_control & 0x02) != 0) {
    const std::size_t length = packet[4];
    // The largest length allowed, 183, puts the payload start at 188, which gives an empty
    // payload.
    if (length >= kTsPacketSize - 4) {
      return fail(PgsError::invalid_ts("adaptation field exceeds packet"));
    }
    start = 5 + length;
  }
  out.payload = std::span<const std::uint8_t>(packet).subspan(start);
  return out;
}

std::optional<std::uint64_t> extract_pts_from_ts_packet(std::span<const std::uint8_t> packet) {
  if (packet.size() < kTsPacketSize) return std::nullopt;
  std::size_t o = 0;
  switch ((packet[3] >> 4) & 0x03) {
    case 1:
      o = 4;
      break;
    case 3:
      // The length is capped at 188 - 5 - 14 = 169, so the 14 PES header bytes fit. For example, L
      // = 169 gives o = 174, and the header ends at byte 187.
      if (packet[4] > kTsPacketSize - 5 - kPesPtsHeaderSize) return std::nullopt;
      o = 5 + std::size_t{packet[4]};
      break;
    default:
      return std::nullopt;
  }
  if (packet[o] != 0x00 || packet[o + 1] != 0x00 || packet[o + 2] != 0x01) return std::nullopt;
  // Byte o + 7 carries the PTS flag (0x80), and byte o + 8 is the header length, which must hold
  // the 5 PTS bytes that start at o + 9.
  if ((packet[o + 7] & 0x80) == 0 || packet[o + 8] < 5) return std::nullopt;
  return parse_timestamp(packet.subspan(o + 9).first<5>());
}

std::optional<std::size_t> find_packet_grid(std::span<const std::uint8_t> block,
                                            PacketFormat format, std::size_t from) {
  const std::size_t prefix = prefix_size(format);
  const std::size_t size = packet_size(format);
  for (std::size_t i = from; i < from + size; ++i) {
    // Once the second sync byte falls outside the block, every later offset falls outside too.
    if (i + prefix + size >= block.size()) return std::nullopt;
    if (block[i + prefix] == kSyncByte && block[i + prefix + size] == kSyncByte) return i;
  }
  return std::nullopt;
}

Result<std::optional<std::uint64_t>> resync(io::SeekBufReader& reader, PacketFormat format,
                                            std::uint64_t scan_limit) {
  const std::size_t prefix = prefix_size(format);
  const std::size_t size = packet_size(format);
  const std::uint64_t limit = reader.position() + scan_limit;
  std::vector<std::uint8_t> window;
  for (;;) {
    const std::uint64_t pos = reader.position();
    // The limit counts from where the search began. A window needs room for two packets to hold a
    // sync pair.
    if (pos + 2 * size > limit) return std::nullopt;
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(limit - pos, kResyncWindow));
    if (length < 2 * size) return std::nullopt;
    window.resize(length);
    // A read that meets the end of the file means that no grid lies ahead;
    // a disk that fails to read is an error.
    if (auto r = reader.read_exact(window); !r) {
      if (io::is_read_failure(r.error())) return fail(std::move(r.error()));
      return std::nullopt;
    }
    // A pair is tested only while its second sync byte lies inside the window.
    for (std::size_t i = 0; i + prefix + size < length; ++i) {
      if (window[i + prefix] == kSyncByte && window[i + prefix + size] == kSyncByte) {
        if (auto r = reader.seek_to(pos + i); !r) return fail(std::move(r.error()));
        return pos + i;
      }
    }
    // Overlap by one packet so that a pair straddling the window's end is
    // seen whole in the next window.
    const std::uint64_t next = pos + length - size;
    if (next <= pos) return std::nullopt;
    if (auto r = reader.seek_to(next); !r) return fail(std::move(r.error()));
  }
}

}  // namespace capsift::m2ts
