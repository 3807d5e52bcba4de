// The Program Association Table: which PID carries each program's PMT.
//
// PAT section, offsets from the table_id byte:
//   0      table_id 0x00
//   1-2    section_length, low 12 bits (bytes that follow, CRC included)
//   3-7    transport_stream_id, version, section numbers (not read)
//   8+4k   program_number u16, then 3 reserved bits + program-map PID (13)
//   last 4 CRC_32 (not checked)
// Program number 0 names the network PID and is skipped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "capsift/error.hpp"
#include "io/reader.hpp"
#include "m2ts/ts_packet.hpp"

namespace capsift::m2ts {

struct PatEntry {
  std::uint16_t program_number = 0;
  std::uint16_t pmt_pid = 0;

  friend bool operator==(const PatEntry&, const PatEntry&) = default;
};

// The programs of a PAT section, in table order (possibly none). Fails with
// InvalidTs "PAT section too short", "expected PAT table_id 0x00, got 0xNN"
// or "PAT section length mismatch" (section_length below 9, or running past
// the bytes given).
Result<std::vector<PatEntry>> parse_pat_section(std::span<const std::uint8_t> section);

// The first PAT in the first 1,000 packets of the file, searched from the
// file's start (see find_section_start); "PAT not found" when there is none.
// The reader is left at an unspecified position.
Result<std::vector<PatEntry>> find_pat(io::SeekBufReader& reader, PacketFormat format);

}  // namespace capsift::m2ts
