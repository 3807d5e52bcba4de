// The Program Map Table: the elementary streams of one program, with their
// stream types and ISO 639 languages.
//
// PMT section, offsets from the table_id byte:
//   0      table_id 0x02
//   1-2    section_length, low 12 bits; the CRC starts at section_length - 1
//   3-9    program_number, version, section numbers, PCR_PID (not read)
//   10-11  program_info_length, low 12 bits; program descriptors skipped
//   12+    stream entries up to the CRC:
//            stream_type u8, elementary PID (13 bits of u16),
//            ES_info_length (12 bits of u16), descriptors (tag, length, body)
// Descriptor 0x0A (ISO 639 language) holds a three-letter code first; its
// audio-type byte and any further codes are not read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capsift/error.hpp"
#include "io/reader.hpp"
#include "m2ts/language.hpp"
#include "m2ts/ts_packet.hpp"

namespace capsift::m2ts {

// Blu-ray presentation graphics (PGS).
inline constexpr std::uint8_t kPgsStreamType = 0x90;

struct PmtStream {
  std::optional<std::string> language;  // normalised; absent when none is usable
  std::uint16_t pid = 0;
  std::uint8_t stream_type = 0;

  friend bool operator==(const PmtStream&, const PmtStream&) = default;
};

// The streams of a PMT section, in table order. The first ISO 639
// descriptor of a stream with a real code gives its language (normalised);
// codes that are empty after dropping trailing NULs, or "und", are passed
// over. A descriptor list that runs past the CRC is clipped there and a
// descriptor running past its list ends the walk. Fails with InvalidTs "PMT
// section too short", "expected PMT table_id 0x02, got 0xNN" or "PMT
// section length mismatch" (section or program info running past the bytes
// given).
Result<std::vector<PmtStream>> parse_pmt_section(std::span<const std::uint8_t> section,
                                                 LanguageNormalizer normalize);

// The first PMT on `pmt_pid` in the first 2,000 packets of the file,
// searched from the file's start; "PMT not found" when there is none.
Result<std::vector<PmtStream>> find_pmt(io::SeekBufReader& reader, PacketFormat format,
                                        std::uint16_t pmt_pid, LanguageNormalizer normalize);

// The PGS entries of `streams` (stream type 0x90), in table order. The
// references point into `streams`.
std::vector<std::reference_wrapper<const PmtStream>> find_pgs_streams(
    const std::vector<PmtStream>& streams);

}  // namespace capsift::m2ts
