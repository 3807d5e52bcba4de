/*
 * Finds the first PAT section near the start of the file and turns it into program number and PMT
 * PID pairs. find_pat rewinds through find_section_start, whose result views only the part of the
 * section inside its first packet. parse_pat_section then bounds its entry walk by section_length,
 * which it checks against that view.
 */
#include "m2ts/pat.hpp"

#include "bytes/endian.hpp"
#include "m2ts/hex.hpp"
#include "m2ts/psi.hpp"

namespace capsift::m2ts {

namespace {

constexpr std::size_t kPatHeaderSize = 8;
constexpr std::size_t kPatEntrySize = 4;
constexpr std::size_t kCrcSize = 4;

}  // namespace

Result<std::vector<PatEntry>> parse_pat_section(std::span<const std::uint8_t> section) {
  if (section.size() < kPatHeaderSize) return fail(PgsError::invalid_ts("PAT section too short"));
  if (section[0] != 0x00) {
    return fail(PgsError::invalid_ts("expected PAT table_id 0x00, got " + hex_byte(section[0])));
  }
  const std::size_t section_length = bytes::load_be16(section, 1) & 0x0FFFu;
  // n: the bytes after the length field up to the CRC; entries end at n + 3.
  const std::size_t n = section_length >= kCrcSize ? section_length - kCrcSize : 0;
  if (n + 3 > section.size() || n + 3 < kPatHeaderSize) {
    return fail(PgsError::invalid_ts("PAT section length mismatch"));
  }
  std::vector<PatEntry> entries;
  // A trailing fragment shorter than a whole entry is not read.
  for (std::size_t at = kPatHeaderSize; at + kPatEntrySize <= n + 3; at += kPatEntrySize) {
    const std::uint16_t program = bytes::load_be16(section, at);
    if (program == 0) continue;
    entries.push_back(
        {program, static_cast<std::uint16_t>(bytes::load_be16(section, at + 2) & 0x1FFFu)});
  }
  return entries;
}

Result<std::vector<PatEntry>> find_pat(io::SeekBufReader& reader, PacketFormat format) {
  PacketBuffer packet{};
  auto section = find_section_start(reader, format, kPatPid, kPatSearchPackets, packet);
  if (!section) return fail(std::move(section.error()));
  if (!*section) return fail(PgsError::invalid_ts("PAT not found"));
  return parse_pat_section(**section);
}

}  // namespace capsift::m2ts
