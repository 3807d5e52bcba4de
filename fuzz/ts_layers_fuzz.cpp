// The transport-stream layers on any bytes. The first byte picks the framing
// (bit 0: 192-byte M2TS packets, else 188-byte TS packets) and the reader's
// buffer size (bits 1-2); the rest is the stream.
//
// In memory, the stream is walked packet by packet as the extraction loop
// walks a block: packets split, lost sync found again with the grid search,
// PAT and PMT sections parsed where they start, and the payloads of the
// first few PIDs reassembled into PES packets and segments. Through a
// SeekBufReader over the same bytes, format detection, the PAT and PMT
// searches and resync must agree with what the bytes say.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "io/reader.hpp"
#include "m2ts/pat.hpp"
#include "m2ts/pes.hpp"
#include "m2ts/pmt.hpp"
#include "m2ts/psi.hpp"
#include "m2ts/ts_packet.hpp"

namespace capsift::fuzz {
namespace {

using namespace m2ts;
using Bytes = std::span<const std::uint8_t>;

// 2^33 - 1: the largest 33-bit PTS or DTS, in 90 kHz ticks.
constexpr std::uint64_t kMaxTimestamp = (std::uint64_t{1} << 33) - 1;
// Caps per input: only the first four PIDs seen get a reassembler, and only four PMT PIDs are
// taken from PATs; later ones are ignored.
constexpr std::size_t kMaxReassemblers = 4;
constexpr std::size_t kMaxPmts = 4;
// Bits 1-2 of the first input byte index this table, e.g. 0x05 gives index 2 and capacity 192 (bit
// 0 set also picks M2TS).
constexpr std::size_t kReaderCapacities[] = {io::kSmallBuffer, 100, 192, 1000};

// The language callback handed to the PMT parser; it returns each code unchanged.
std::string keep_code(std::string_view code) {
  return std::string(code);
}

void check_segments(const std::vector<PgsSegment>& segments) {
  for (const PgsSegment& s : segments) {
    require(s.payload.size() <= 0xFFFF, "PES segment payload beyond 65 535 bytes");
    require(s.pts <= kMaxTimestamp && s.dts <= kMaxTimestamp, "PES time beyond 33 bits");
  }
}

struct Reassembler {
  std::uint16_t pid;
  PesReassembler pes;
};

// State that lasts across the packets of one walk: PMT PIDs learned from PATs, so later packets on
// those PIDs are parsed as PMT, and the reassemblers in order of first-seen PID.
struct Walk {
  std::vector<std::uint16_t> pmt_pids;
  std::vector<Reassembler> reassemblers;
};

void on_packet(Walk& walk, Bytes ts, const TsPacket& packet) {
  const TsHeader& h = packet.header;
  // packet_pid reads the PID from the raw bytes; it must agree with the parsed header.
  require(h.pid == packet_pid(ts) && h.pid <= 0x1FFF, "PID wrong");
  require(h.adaptation_field_control <= 3 && h.continuity_counter <= 15, "header field too wide");
  require(packet.payload.size() <= kTsPacketSize - 4, "payload larger than a packet");
  if (!packet.payload.empty()) {
    // The payload must be a view into the packet, after the 4-byte header and ending at its last
    // byte.
    require(packet.payload.data() >= ts.data() + 4 &&
                packet.payload.data() + packet.payload.size() == ts.data() + ts.size(),
            "payload is not the packet's tail");
  }
  if (h.payload_unit_start) {
    if (const auto pts = extract_pts_from_ts_packet(ts)) {
      require(*pts <= kMaxTimestamp, "packet PTS beyond 33 bits");
    }
  }

  const Bytes payload = packet.payload;
  // payload[0] is the pointer field; the section starts after it, e.g. payload[0] = 3 needs at
  // least 5 bytes and the section starts at offset 4.
  if (h.payload_unit_start && !payload.empty() && payload.size() > payload[0] + 1u) {
    const Bytes section = payload.subspan(payload[0] + 1u);
    if (h.pid == kPatPid) {
      const auto pat = parse_pat_section(section);
      if (!pat) require_error_text(pat.error());
      // A failed parse iterates an empty list, so no PMT PID is learned.
      for (const PatEntry& e : pat ? *pat : std::vector<PatEntry>{}) {
        require(e.program_number != 0 && e.pmt_pid <= 0x1FFF, "PAT entry out of range");
        if (walk.pmt_pids.size() < kMaxPmts) walk.pmt_pids.push_back(e.pmt_pid);
      }
    }
    // Runs after the PAT step, so a PAT listing its own PID as a PMT PID has this same section
    // parsed as a PMT too.
    if (std::find(walk.pmt_pids.begin(), walk.pmt_pids.end(), h.pid) != walk.pmt_pids.end()) {
      const auto pmt = parse_pmt_section(section, &keep_code);
      if (!pmt) {
        require_error_text(pmt.error());
      } else {
        // PGS streams counted by hand, to compare with find_pgs_streams.
        std::size_t pgs = 0;
        for (const PmtStream& s : *pmt) {
          require(s.pid <= 0x1FFF, "PMT PID out of range");
          require(!s.language || (!s.language->empty() && *s.language != "und"),
                  "PMT kept an empty or undetermined language");
          pgs += s.stream_type == kPgsStreamType;
        }
        require(find_pgs_streams(*pmt).size() == pgs, "PGS stream count wrong");
      }
    }
  }

  auto it = std::find_if(walk.reassemblers.begin(), walk.reassemblers.end(),
                         [&](const Reassembler& r) { return r.pid == h.pid; });
  // Packets of a fifth or later PID are still header- and PSI-checked but not reassembled.
  if (it == walk.reassemblers.end()) {
    if (walk.reassemblers.size() == kMaxReassemblers) return;
    walk.reassemblers.push_back({h.pid, {}});
    it = walk.reassemblers.end() - 1;
  }
  // PAT and PMT packets are reassembled too, like any other PID.
  check_segments(it->pes.push(h.payload_unit_start, payload));
  require(it->pes.capacity() <= std::max(kPesInitialCapacity, kMaxPesSize),
          "PES buffer grew past kMaxPesSize");
}

void walk_in_memory(Bytes stream, PacketFormat format) {
  const std::size_t size = packet_size(format);
  const std::size_t prefix = prefix_size(format);
  Walk walk;
  std::size_t at = 0;
  // Cannot underflow: `at` only grows to at most stream.size(), either by a whole packet when one
  // remains or to a grid offset no further than at + size.
  while (stream.size() - at >= size) {
    const auto ts = stream.subspan(at + prefix).first<kTsPacketSize>();
    const auto packet = extract_payload(ts);
    if (packet) {
      on_packet(walk, ts, *packet);
      at += size;
      continue;
    }
    require_error_text(packet.error());
    // Lost sync: the next offset followed by a sync byte one packet later.
    const auto grid = find_packet_grid(stream, format, at + 1);
    if (!grid) {
      at += size;
      continue;
    }
    require(*grid > at && *grid <= at + size, "grid found outside the searched offsets");
    require(stream[*grid + prefix] == kSyncByte && stream[*grid + prefix + size] == kSyncByte,
            "grid found without two sync bytes");
    at = *grid;
  }
  // Flushes what each reassembler still holds once the stream ends.
  for (Reassembler& r : walk.reassemblers) check_segments(r.pes.emit());
}

// What find_section_start must find in `stream`, read straight from the
// bytes: a section view, nothing (clean end, packet limit), or an error.
Result<std::optional<Bytes>> expected_section(Bytes stream, PacketFormat format, std::uint16_t pid,
                                              std::size_t max_packets) {
  const std::size_t size = packet_size(format);
  // Unlike the in-memory walk there is no resync: the first packet that fails to parse is the
  // result.
  for (std::size_t n = 0, at = 0; n < max_packets; ++n, at += size) {
    if (at >= stream.size()) return std::nullopt;
    // E.g. a 200-byte TS stream: after packet 0, at = 188 leaves 12 bytes, an unexpected EOF; at
    // exactly 188 bytes it is a clean end instead.
    if (stream.size() - at < size) {
      return fail(IoError::unexpected_eof("unexpected EOF in middle of read"));
    }
    const auto packet =
        extract_payload(stream.subspan(at + prefix_size(format)).first<kTsPacketSize>());
    if (!packet) return fail(packet.error());
    const Bytes payload = packet->payload;
    if (packet->header.pid != pid || !packet->header.payload_unit_start || payload.empty())
      continue;
    // A start packet whose payload has nothing past the pointer field is passed over and the
    // search goes on.
    if (payload.size() <= payload[0] + 1u) continue;
    return payload.subspan(payload[0] + 1u);
  }
  return std::nullopt;
}

template <class T, class Parse>
Result<T> expected_table(const Result<std::optional<Bytes>>& section, const char* not_found,
                         Parse parse) {
  // Read errors pass through; a search that found nothing becomes invalid_ts with `not_found` as
  // its text.
  if (!section) return fail(section.error());
  if (!*section) return fail(PgsError::invalid_ts(not_found));
  return parse(**section);
}

void read_through_reader(Bytes stream, PacketFormat format, std::size_t capacity,
                         std::size_t resync_from) {
  auto reader = io::SeekBufReader::over_bytes(stream, capacity);

  const auto detected = detect_packet_format(reader);
  if (detected) {
    require(probe_packet_format(stream) == *detected, "detection disagrees with the probe");
  } else {
    require_error_text(detected.error());
    // A failed detection is only allowed to disagree with the probe when the stream is shorter
    // than kDetectProbeSize.
    require(stream.size() < kDetectProbeSize || !probe_packet_format(stream),
            "detection failed where the probe succeeds");
  }

  const auto pat = find_pat(reader, format);
  const auto expected_pat = expected_table<std::vector<PatEntry>>(
      expected_section(stream, format, kPatPid, kPatSearchPackets), "PAT not found",
      [](Bytes s) { return parse_pat_section(s); });
  // The whole results are compared, errors included.
  require(pat == expected_pat, "find_pat disagrees with the bytes");
  if (!pat) require_error_text(pat.error());

  // Only the first kMaxPmts PAT entries are searched, in PAT order.
  for (std::size_t i = 0; pat && i < pat->size() && i < kMaxPmts; ++i) {
    const std::uint16_t pid = (*pat)[i].pmt_pid;
    const auto pmt = find_pmt(reader, format, pid, &keep_code);
    const auto expected_pmt = expected_table<std::vector<PmtStream>>(
        expected_section(stream, format, pid, kPmtSearchPackets), "PMT not found",
        [](Bytes s) { return parse_pmt_section(s, &keep_code); });
    require(pmt == expected_pmt, "find_pmt disagrees with the bytes");
    if (!pmt) require_error_text(pmt.error());
  }

  const std::size_t size = packet_size(format);
  const std::size_t prefix = prefix_size(format);
  // A seek the reader refuses ends the check here.
  if (!reader.seek_to(resync_from)) return;
  const auto found = resync(reader, format, stream.size());
  if (!found) {
    require_error_text(found.error());
  } else if (*found) {
    const std::uint64_t o = **found;
    // Both sync bytes, at o + prefix and one packet later, must lie inside the stream.
    require(o >= resync_from && o + prefix + size < stream.size(), "resync outside the stream");
    require(stream[o + prefix] == kSyncByte && stream[o + prefix + size] == kSyncByte,
            "resync found no sync pair");
    // The reader must be left at the found offset, ready to read that packet.
    require(reader.position() == o, "resync left the reader elsewhere");
  }
}

}  // namespace
}  // namespace capsift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace capsift;
  // At least the control byte is needed; the stream may be empty.
  if (size < 1) return 0;
  const auto format = (data[0] & 1) != 0 ? m2ts::PacketFormat::M2ts : m2ts::PacketFormat::Ts;
  const std::size_t capacity = fuzz::kReaderCapacities[(data[0] >> 1) & 3];
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  fuzz::walk_in_memory(stream, format);
  // Bits 3-7 choose the resync start in 32nds of the stream, e.g. data[0] = 0x40 gives 8, a
  // quarter of the way in.
  fuzz::read_through_reader(stream, format, capacity, (data[0] >> 3) * stream.size() / 32);
  return 0;
}
