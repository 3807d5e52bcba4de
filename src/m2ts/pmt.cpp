/*
 * Finds a PMT near the start of the file and lists its elementary streams with their types, PIDs
 * and ISO 639 languages. find_pmt rewinds through find_section_start and hands the in-packet
 * section view to parse_pmt_section. That function walks the stream entries up to the CRC and
 * gives each entry's descriptor area to stream_language. find_pgs_streams then selects the PGS
 * entries by stream type, returning references rather than copies.
 */
#include "m2ts/pmt.hpp"

#include <algorithm>
#include <string_view>

#include "bytes/endian.hpp"
#include "io/reader.hpp"
#include "m2ts/hex.hpp"
#include "m2ts/psi.hpp"

namespace capsift::m2ts {

namespace {

constexpr std::size_t kPmtHeaderSize = 12;
constexpr std::size_t kStreamEntryHeadSize = 5;
constexpr std::uint8_t kLanguageDescriptorTag = 0x0A;
constexpr std::size_t kLanguageCodeSize = 3;
// The language of one stream's descriptor area, or nothing.
std::optional<std::string> stream_language(std::span<const std::uint8_t> area,
                                           LanguageNormalizer normalize) {
  std::size_t at = 0;
  // The subtraction cannot wrap: at is only ever set to body + length, and the check below keeps
  // that within the area.
  while (area.size() - at >= 2) {
    const std::uint8_t tag = area[at];
    const std::size_t length = area[at + 1];
    const std::size_t body = at + 2;
    if (length > area.size() - body) break;
    if (tag == kLanguageDescriptorTag && length >= kLanguageCodeSize) {
      // Only the first three bytes form the code. Trailing NULs are trimmed, so a padded code
      // reads as empty and is passed over, leaving a later descriptor to give the language.
      std::string code = capsift::utf8_lossy(area.subspan(body, kLanguageCodeSize));
      while (!code.empty() && code.back() == '\0') code.pop_back();
      if (!code.empty() && code != "und") return normalize(code);
    }
    at = body + length;
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<PmtStream>> parse_pmt_section(std::span<const std::uint8_t> section,
                                                 LanguageNormalizer normalize) {
  if (section.size() < kPmtHeaderSize) return fail(PgsError::invalid_ts("PMT section too short"));
  if (section[0] != 0x02) {
    return fail(PgsError::invalid_ts("expected PMT table_id 0x02, got " + hex_byte(section[0])));
  }
  const std::size_t section_length = bytes::load_be16(section, 1) & 0x0FFFu;
  // section_length counts bytes from offset 3, so the section ends at 3 + section_length and its
  // 4-byte CRC starts at section_length - 1; e.g. 23 gives end 22.
  const std::size_t end = section_length >= 1 ? section_length - 1 : 0;  // where the CRC starts
  const std::size_t program_info_length = bytes::load_be16(section, 10) & 0x0FFFu;
  if (end > section.size() || kPmtHeaderSize + program_info_length > section.size()) {
    return fail(PgsError::invalid_ts("PMT section length mismatch"));
  }
  std::vector<PmtStream> streams;
  std::size_t pos = kPmtHeaderSize + program_info_length;
  // An entry head needs 5 bytes before the CRC; a shorter tail is ignored.
  while (pos + kStreamEntryHeadSize <= end) {
    const std::uint8_t stream_type = section[pos];
    const auto pid = static_cast<std::uint16_t>(bytes::load_be16(section, pos + 1) & 0x1FFFu);
    const std::size_t es_info_length = bytes::load_be16(section, pos + 3) & 0x0FFFu;
    const std::size_t area_begin = pos + kStreamEntryHeadSize;
    // Clipping to end keeps an oversized ES_info_length out of the CRC. Since pos + 5 <= end,
    // area_end is never before area_begin, so the subspan is valid and pos always advances.
    const std::size_t area_end = std::min(end, area_begin + es_info_length);
    streams.push_back(
        {stream_language(section.subspan(area_begin, area_end - area_begin), normalize), pid,
         stream_type});
    pos = area_end;
  }
  return streams;
}

Result<std::vector<PmtStream>> find_pmt(io::SeekBufReader& reader, PacketFormat format,
                                        std::uint16_t pmt_pid, LanguageNormalizer normalize) {
  PacketBuffer packet{};
  auto section = find_section_start(reader, format, pmt_pid, kPmtSearchPackets, packet);
  if (!section) return fail(std::move(section.error()));
  if (!*section) return fail(PgsError::invalid_ts("PMT not found"));
  return parse_pmt_section(**section, normalize);
}

std::vector<std::reference_wrapper<const PmtStream>> find_pgs_streams(
    const std::vector<PmtStream>& streams) {
  std::vector<std::reference_wrapper<const PmtStream>> pgs;
  for (const PmtStream& s : streams) {
    if (s.stream_type == kPgsStreamType) pgs.emplace_back(s);
  }
  return pgs;
}

}  // namespace capsift::m2ts
