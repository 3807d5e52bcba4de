// MPEG-2 transport-stream packets (ISO/IEC 13818-1), in the two framings
// that carry Blu-ray subtitles:
//
//   Ts    188 bytes: the TS packet itself.
//   M2ts  192 bytes: a 4-byte prefix (copy-permission bits and arrival time
//         stamp, never interpreted here) followed by the 188-byte TS packet.
//
// A TS packet starts with a 4-byte header, big-endian bit order:
//   byte 0     sync byte 0x47
//   byte 1     bit 6 payload unit start, low 5 bits = PID bits 12..8
//   byte 2     PID bits 7..0
//   byte 3     bits 5-4 adaptation field control, bits 3-0 continuity counter
// Adaptation field control bit 0x10 announces a payload, bit 0x20 an
// adaptation field; when present, byte 4 is the adaptation field's length L
// and the payload starts at byte 5 + L.
//
// Everything here works on the caller's bytes in place: payloads come back
// as views, and nothing is allocated per packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bytes/endian.hpp"
#include "capsift/error.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"

namespace capsift::m2ts {

inline constexpr std::size_t kTsPacketSize = 188;
inline constexpr std::size_t kM2tsPrefixSize = 4;
inline constexpr std::size_t kMaxPacketSize = kTsPacketSize + kM2tsPrefixSize;
inline constexpr std::uint8_t kSyncByte = 0x47;

// The packet-format probe reads six 192-byte packets' worth from the start
// of the file and needs five sync bytes one packet apart.
inline constexpr std::size_t kDetectProbeSize = 6 * kMaxPacketSize;
// resync reads the file in windows of at most this size.
inline constexpr std::size_t kResyncWindow = 64 * 1024;

enum class PacketFormat : std::uint8_t {
  M2ts,  // 192-byte packets
  Ts,    // 188-byte packets
};

constexpr std::size_t prefix_size(PacketFormat format) {
  return format == PacketFormat::M2ts ? kM2tsPrefixSize : 0;
}
constexpr std::size_t packet_size(PacketFormat format) {
  return kTsPacketSize + prefix_size(format);
}
// The container kind reported for a stream of this framing.
constexpr ContainerFormat container_format(PacketFormat format) {
  return format == PacketFormat::M2ts ? ContainerFormat::M2ts : ContainerFormat::TransportStream;
}

struct TsHeader {
  std::uint16_t pid = 0;  // 13 bits
  bool payload_unit_start = false;
  std::uint8_t adaptation_field_control = 0;  // 0..3
  std::uint8_t continuity_counter = 0;        // 0..15

  friend bool operator==(const TsHeader&, const TsHeader&) = default;
};

// A split packet. `payload` views the caller's packet buffer and lives only
// as long as it.
struct TsPacket {
  TsHeader header;
  std::span<const std::uint8_t> payload;
};

// The PID of a TS packet (prefix already skipped) without splitting it; the
// caller has checked that it holds at least 3 bytes.
constexpr std::uint16_t packet_pid(std::span<const std::uint8_t> ts_packet) {
  return static_cast<std::uint16_t>(bytes::load_be16(ts_packet, 1) & 0x1FFFu);
}

// The framing told by the first bytes of a file: M2ts when bytes 4, 196,
// 388, 580 and 772 are all 0x47 (tested first), else Ts when bytes 0, 188,
// 376, 564 and 752 are, else nothing. Fewer than kDetectProbeSize bytes
// give nothing.
std::optional<PacketFormat> probe_packet_format(std::span<const std::uint8_t> head);

// Reads the first kDetectProbeSize bytes of the file (seeking to 0 first if
// needed) and applies probe_packet_format. A short file or a read error is
// an Io error; no pattern is InvalidTs "no valid TS sync pattern found".
// Leaves the reader at offset kDetectProbeSize.
Result<PacketFormat> detect_packet_format(io::SeekBufReader& reader);

// Splits one TS packet (for M2ts, the 188 bytes after the prefix). Fails
// with InvalidTs on a missing sync byte ("expected sync 0x47, got 0xNN") or
// when a packet that carries a payload declares an adaptation field of 184
// bytes or more ("adaptation field exceeds packet"). A packet without a
// payload bit gives an empty payload and its adaptation field is not read.
Result<TsPacket> extract_payload(std::span<const std::uint8_t, kTsPacketSize> packet);

// The PTS of the PES packet starting in this TS packet (prefix skipped;
// the caller has checked the payload unit start bit). Nothing when the
// packet is short, carries no payload, its adaptation field leaves no room
// for a 14-byte PES header, the start code is missing, or the header has no
// PTS. Any stream's PES is accepted.
std::optional<std::uint64_t> extract_pts_from_ts_packet(std::span<const std::uint8_t> packet);

// The offset of the first packet in block[from, from + P) (P the packet
// size) that is followed by a sync byte one packet later, testing only
// offsets where both sync bytes lie inside the block. Used to find the
// packet grid at the start of a block read from an arbitrary offset.
std::optional<std::size_t> find_packet_grid(std::span<const std::uint8_t> block,
                                            PacketFormat format, std::size_t from = 0);

// Searches forward from the reader's position, over at most `scan_limit`
// bytes and in windows of kResyncWindow bytes, for two sync bytes one
// packet apart. Found: the reader is left at that packet (the start of its
// prefix for M2ts) and its file offset is returned. The end of the file
// ends the search with nothing found; a read failure of the operating
// system or a failed seek is an Io error.
Result<std::optional<std::uint64_t>> resync(io::SeekBufReader& reader, PacketFormat format,
                                            std::uint64_t scan_limit);

}  // namespace capsift::m2ts
