// Byte builders for transport streams: TS and M2TS packets, PES packets, PAT
// and PMT sections (with a real CRC-32), so that tests read as the
// structures they build, and damage them afterwards on purpose.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "synth/bytes.hpp"
#include "synth/pgs.hpp"

namespace capsift::synth::ts {

using synth::append;
using synth::Bytes;
using synth::put16;
using synth::raw_segment;

inline constexpr std::size_t kPacket = 188;

// CRC-32/MPEG-2, the CRC of PSI sections.
inline std::uint32_t crc32_mpeg(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= std::uint32_t{b} << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// A 188-byte packet: header with the given fields, then `body` (adaptation
// field and/or payload exactly as given), padded with 0xFF.
inline Bytes raw_packet(std::uint16_t pid, bool payload_unit_start, std::uint8_t afc,
                        std::span<const std::uint8_t> body, std::uint8_t cc = 0) {
  Bytes p = {0x47, static_cast<std::uint8_t>((payload_unit_start ? 0x40 : 0) | (pid >> 8)),
             static_cast<std::uint8_t>(pid), static_cast<std::uint8_t>((afc << 4) | (cc & 0x0F))};
  append(p, body.first(std::min(body.size(), kPacket - 4)));
  p.resize(kPacket, 0xFF);
  return p;
}

// A packet carrying `payload` (at most 184 bytes). A shorter payload is
// preceded by a stuffing adaptation field, as muxers do for PES data.
inline Bytes payload_packet(std::uint16_t pid, bool payload_unit_start,
                            std::span<const std::uint8_t> payload, std::uint8_t cc = 0) {
  if (payload.size() >= kPacket - 4) return raw_packet(pid, payload_unit_start, 1, payload, cc);
  const std::size_t af_length = kPacket - 5 - payload.size();
  Bytes body = {static_cast<std::uint8_t>(af_length)};
  if (af_length > 0) {
    body.push_back(0x00);  // adaptation flags
    body.resize(1 + af_length, 0xFF);
  }
  append(body, payload);
  return raw_packet(pid, payload_unit_start, 3, body, cc);
}

// A 192-byte M2TS packet: a 4-byte arrival-time prefix before `ts`.
inline Bytes m2ts(std::span<const std::uint8_t> ts, std::uint32_t arrival = 0x12345678) {
  Bytes p = {static_cast<std::uint8_t>(arrival >> 24), static_cast<std::uint8_t>(arrival >> 16),
             static_cast<std::uint8_t>(arrival >> 8), static_cast<std::uint8_t>(arrival)};
  append(p, ts);
  return p;
}

// Packets back to back, each with an M2TS prefix when `prefixed`.
inline Bytes stream(const std::vector<Bytes>& packets, bool prefixed = false) {
  Bytes out;
  for (const Bytes& p : packets) append(out, prefixed ? m2ts(p) : p);
  return out;
}

// A PSI section: table_id, section_length (counting the CRC), `body`, CRC.
inline Bytes section(std::uint8_t table_id, std::span<const std::uint8_t> body) {
  Bytes s = {table_id};
  put16(s, 0xB000 | static_cast<unsigned>(body.size() + 4));
  append(s, body);
  const std::uint32_t crc = crc32_mpeg(s);
  put16(s, crc >> 16);
  put16(s, crc & 0xFFFF);
  return s;
}

// A packet that starts `sec` with pointer field `pointer` (that many filler
// bytes come first), payload padded with 0xFF.
inline Bytes section_packet(std::uint16_t pid, std::span<const std::uint8_t> sec,
                            std::uint8_t pointer = 0, std::uint8_t cc = 0) {
  Bytes payload = {pointer};
  payload.resize(1 + pointer, 0xAA);
  append(payload, sec);
  return raw_packet(pid, true, 1, payload, cc);
}

// PAT with (program number, PMT PID) entries.
inline Bytes pat_section(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& programs) {
  Bytes body = {0x00, 0x01, 0xC1, 0x00, 0x00};  // ts id 1, version 0, current, section 0 of 0
  for (const auto& [number, pid] : programs) {
    put16(body, number);
    put16(body, 0xE000 | pid);
  }
  return section(0x00, body);
}

struct EsEntry {
  std::uint8_t stream_type = 0;
  std::uint16_t pid = 0;
  Bytes descriptors;
};

inline Bytes pmt_section(const std::vector<EsEntry>& streams, std::uint16_t program = 1,
                         std::uint16_t pcr_pid = 0x1011, const Bytes& program_info = {}) {
  Bytes body;
  put16(body, program);
  append(body, Bytes{0xC1, 0x00, 0x00});
  put16(body, 0xE000 | pcr_pid);
  put16(body, 0xF000 | static_cast<unsigned>(program_info.size()));
  append(body, program_info);
  for (const EsEntry& e : streams) {
    body.push_back(e.stream_type);
    put16(body, 0xE000 | e.pid);
    put16(body, 0xF000 | static_cast<unsigned>(e.descriptors.size()));
    append(body, e.descriptors);
  }
  return section(0x02, body);
}

// ISO 639 language descriptor: tag 0x0A, the three code bytes, audio type 0.
inline Bytes language_descriptor(std::string_view code) {
  Bytes d = {0x0A, 4};
  for (const char c : code) d.push_back(static_cast<std::uint8_t>(c));
  d.push_back(0x00);
  return d;
}

// The five-byte PES time stamp layout with prefix nibble `prefix` (2 for a
// lone PTS, 3/1 for PTS/DTS) and marker bits set.
inline Bytes timestamp(std::uint64_t t, std::uint8_t prefix = 2) {
  return {static_cast<std::uint8_t>((prefix << 4) | (((t >> 30) & 7) << 1) | 1),
          static_cast<std::uint8_t>(t >> 22), static_cast<std::uint8_t>(((t >> 14) & 0xFE) | 1),
          static_cast<std::uint8_t>(t >> 7), static_cast<std::uint8_t>(((t << 1) & 0xFE) | 1)};
}

// A PES header on `stream_id` with the PTS/DTS given, for a payload of
// `payload_size` bytes. The packet length is 0 (unbounded, as video
// streams use it) when it does not fit its 16 bits.
inline Bytes pes_header(std::uint8_t stream_id, std::optional<std::uint64_t> pts,
                        std::optional<std::uint64_t> dts, std::size_t payload_size) {
  Bytes stamps;
  std::uint8_t flags = 0;
  if (pts) {
    flags = dts ? 0xC0 : 0x80;
    append(stamps, timestamp(*pts, dts ? 3 : 2));
    if (dts) append(stamps, timestamp(*dts, 1));
  }
  Bytes h = {0x00, 0x00, 0x01, stream_id};
  const std::size_t length = 3 + stamps.size() + payload_size;
  put16(h, length > 0xFFFF ? 0 : static_cast<unsigned>(length));
  h.push_back(0x81);  // '10' marker, data alignment
  h.push_back(flags);
  h.push_back(static_cast<std::uint8_t>(stamps.size()));
  append(h, stamps);
  return h;
}

// A PES packet on private stream 1 with the PTS/DTS given and `payload`.
inline Bytes pes_packet(std::optional<std::uint64_t> pts, std::optional<std::uint64_t> dts,
                        std::span<const std::uint8_t> payload) {
  Bytes p = pes_header(0xBD, pts, dts, payload.size());
  append(p, payload);
  return p;
}

// `pes` cut into TS packets on `pid`, the first with the start indicator,
// the last stuffed through its adaptation field.
inline std::vector<Bytes> packetize(std::uint16_t pid, std::span<const std::uint8_t> pes,
                                    std::uint8_t first_cc = 0) {
  std::vector<Bytes> out;
  std::uint8_t cc = first_cc;
  for (std::size_t at = 0; at < pes.size(); at += kPacket - 4) {
    const auto chunk = pes.subspan(at, std::min(kPacket - 4, pes.size() - at));
    out.push_back(payload_packet(pid, at == 0, chunk, cc++));
  }
  return out;
}

// One PGS display set as bare segments, each in its own PES packet at
// `pts` (and `dts`, when given): PCS (one object; `state` is its
// composition state byte, an epoch start unless told), WDS, PDS, ODS with
// `ods_size` bytes of payload, END.
inline std::vector<Bytes> display_set_pes(std::uint64_t pts, std::size_t ods_size = 8,
                                          std::uint8_t state = 0x80,
                                          std::optional<std::uint64_t> dts = std::nullopt) {
  const Bytes pcs = {0x07, 0x80, 0x04, 0x38, 0x10, 0x00, 0x01, state, 0x00, 0x00,
                     0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,  0x10};
  const Bytes wds = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x10};
  const Bytes pds = {0x00, 0x00, 0x00, 0x10, 0x80, 0x80, 0xFF};
  const Bytes ods(ods_size, 0xAA);
  const Bytes end;
  std::vector<Bytes> out;
  for (const auto& [type, payload] : {std::pair<std::uint8_t, const Bytes&>{0x16, pcs},
                                      {0x17, wds},
                                      {0x14, pds},
                                      {0x15, ods},
                                      {0x80, end}}) {
    out.push_back(pes_packet(pts, dts, raw_segment(type, payload)));
  }
  return out;
}

// A display set that clears the screen: a Normal PCS without objects, then
// END, each in its own PES packet at `pts` (and `dts`, when given).
inline std::vector<Bytes> clearing_set_pes(std::uint64_t pts,
                                           std::optional<std::uint64_t> dts = std::nullopt) {
  const Bytes pcs = {0x07, 0x80, 0x04, 0x38, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
  return {pes_packet(pts, dts, raw_segment(0x16, pcs)),
          pes_packet(pts, dts, raw_segment(0x80, Bytes{}))};
}

// A transport stream built packet by packet: a PAT (program 1, PMT on
// 0x0100) and a PMT listing the given PGS streams, then whatever the test
// adds, with a continuity counter per PID. `bytes` frames the packets as TS
// or, with `m2ts`, as M2TS.
class StreamBuilder {
 public:
  static constexpr std::uint16_t kPmtPid = 0x0100;
  static constexpr std::uint16_t kVideoPid = 0x1011;

  // (PID, language or "" for none) of each PGS stream.
  explicit StreamBuilder(const std::vector<std::pair<std::uint16_t, std::string>>& pgs) {
    std::vector<EsEntry> streams = {{0x1B, kVideoPid, {}}};
    for (const auto& [pid, language] : pgs) {
      streams.push_back({0x90, pid, language.empty() ? Bytes{} : language_descriptor(language)});
    }
    packets_.push_back(section_packet(0x0000, pat_section({{1, kPmtPid}})));
    packets_.push_back(section_packet(kPmtPid, pmt_section(streams)));
  }

  // A PES packet on `pid`, cut into packets.
  StreamBuilder& pes(std::uint16_t pid, std::span<const std::uint8_t> pes_bytes) {
    for (Bytes& p : packetize(pid, pes_bytes, counter(pid, 0))) packets_.push_back(std::move(p));
    counter(pid, static_cast<std::uint8_t>((pes_bytes.size() + kPacket - 5) / (kPacket - 4)));
    return *this;
  }
  StreamBuilder& display_set(std::uint16_t pid, std::uint64_t pts, std::size_t ods_size = 8,
                             std::uint8_t state = 0x80,
                             std::optional<std::uint64_t> dts = std::nullopt) {
    for (const Bytes& p : display_set_pes(pts, ods_size, state, dts)) pes(pid, p);
    return *this;
  }
  StreamBuilder& clearing_set(std::uint16_t pid, std::uint64_t pts,
                              std::optional<std::uint64_t> dts = std::nullopt) {
    for (const Bytes& p : clearing_set_pes(pts, dts)) pes(pid, p);
    return *this;
  }
  // A video PES packet with `pts` followed by `count` - 1 continuation
  // packets: the bulk of a real stream, which the reader passes over.
  StreamBuilder& video(std::uint64_t pts, std::size_t count = 1) {
    const Bytes head = pes_packet(pts, std::nullopt, Bytes(kPacket - 4 - 14, 0x11));
    packets_.push_back(payload_packet(kVideoPid, true, head, counter(kVideoPid, 1)));
    for (std::size_t k = 1; k < count; ++k) {
      packets_.push_back(
          payload_packet(kVideoPid, false, Bytes(kPacket - 4, 0x22), counter(kVideoPid, 1)));
    }
    return *this;
  }

  std::size_t packet_count() const { return packets_.size(); }
  Bytes bytes(bool m2ts = false) const { return stream(packets_, m2ts); }

 private:
  // Returns the PID's next counter and advances it by `advance`.
  std::uint8_t counter(std::uint16_t pid, std::uint8_t advance) {
    std::uint8_t& cc = counters_[pid];
    const std::uint8_t now = cc;
    cc = static_cast<std::uint8_t>((cc + advance) & 0x0F);
    return now;
  }

  std::vector<Bytes> packets_;
  std::map<std::uint16_t, std::uint8_t> counters_;
};

}  // namespace capsift::synth::ts
