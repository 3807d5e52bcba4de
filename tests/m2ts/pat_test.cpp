/*
 * Covers reading a PAT section and finding the first PAT in a stream. parse_pat_section drops
 * program 0, reads entries only up to the CRC that section_length marks, and reports short input,
 * a wrong table_id or an impossible section_length. find_pat is run on each case in both plain TS
 * and 4-byte-prefixed M2TS packets; it searches at most 1000 packets, lets the first PAT start
 * decide, and stops on a bad sync byte or a packet cut off by the end of file.
 */
#include "m2ts/pat.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synth/ts.hpp"

namespace capsift::m2ts {
namespace {

using namespace synth::ts;

// Sets section_length (bytes 1-2, low 12 bits) without touching the rest.
Bytes with_section_length(Bytes s, unsigned length) {
  // The flag bits in the high nibble of byte 1 are kept; e.g. length 0x10C puts 1 in the low
  // nibble and 0x0C in byte 2.
  s[1] = static_cast<std::uint8_t>((s[1] & 0xF0) | (length >> 8));
  s[2] = static_cast<std::uint8_t>(length);
  return s;
}

TEST(ParsePatSection, EntriesAndErrors) {
  // Program 0 with PID 0x0010 is the network entry and is dropped; PID 0x1FFF is still returned as
  // a program's PMT PID.
  const Bytes two = pat_section({{0, 0x0010}, {1, 0x0100}, {2, 0x1FFF}});
  // section_length 9: the fixed header and the CRC, no entry.
  const Bytes empty = with_section_length(Bytes(12, 0x00), 9);

  struct Case {
    const char* name;
    Bytes section;
    std::vector<PatEntry> entries;
    std::string error;
  };
  // Any section_length below 9 cannot hold the header and CRC, so 8 and 0 fail like a length
  // beyond the bytes.
  const Case cases[] = {
      {"network PID skipped", two, {{1, 0x0100}, {2, 0x1FFF}}, ""},
      {"only a network PID", pat_section({{0, 0x0010}}), {}, ""},
      {"section_length 9", empty, {}, ""},
      // Entries stop at the CRC even when more bytes follow the section.
      {"trailing stuffing",
       [&] {
         Bytes b = pat_section({{1, 0x0100}});
         // Twenty 0xFF bytes after the CRC must not be read as further entries.
         b.resize(b.size() + 20, 0xFF);
         return b;
       }(),
       {{1, 0x0100}},
       ""},
      {"7 bytes", Bytes(7, 0x00), {}, "invalid TS: PAT section too short"},
      {"PMT table id", pmt_section({}), {}, "invalid TS: expected PAT table_id 0x00, got 0x02"},
      {"section_length 8",
       with_section_length(two, 8),
       {},
       "invalid TS: PAT section length mismatch"},
      {"section_length 0",
       with_section_length(two, 0),
       {},
       "invalid TS: PAT section length mismatch"},
      {"longer than the bytes",
       with_section_length(two, static_cast<unsigned>(two.size() + 2)),
       {},
       "invalid TS: PAT section length mismatch"},
  };
  // An empty error string marks a case that must succeed; an unexpected failure prints its
  // message.
  for (const Case& c : cases) {
    auto got = parse_pat_section(c.section);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
      EXPECT_EQ(*got, c.entries) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().to_string(), c.error) << c.name;
    }
  }
}

Result<std::vector<PatEntry>> find_in(const Bytes& file, PacketFormat format) {
  auto reader = io::SeekBufReader::over_bytes(file);
  return find_pat(reader, format);
}

TEST(FindPat, SearchesPacketsFromTheStart) {
  // Section bytes in a PID 0 packet without the start indicator are never taken as a PAT, as the
  // end-of-file case shows.
  const Bytes pat = pat_section({{1, 0x0100}});
  const Bytes video = raw_packet(0x1011, true, 1, Bytes(184, 0));
  // Start indicator set, but the pointer field skips the whole payload.
  const Bytes empty_section = section_packet(0x0000, Bytes{}, 183);
  const Bytes continuation = raw_packet(0x0000, false, 1, pat);
  const std::vector<PatEntry> one = {{1, 0x0100}};

  struct Case {
    const char* name;
    std::vector<Bytes> packets;
    std::string error;
  };
  // The PAT as packet 1000 is found; one more leading video packet puts it past the search limit.
  std::vector<Bytes> thousand(999, video);
  thousand.push_back(section_packet(0, pat));
  std::vector<Bytes> too_far(1000, video);
  too_far.push_back(section_packet(0, pat));
  const Case cases[] = {
      {"after other packets", {video, video, section_packet(0, pat)}, ""},
      {"pointer field 5", {section_packet(0, pat, 5)}, ""},
      {"no section bytes, then a PAT", {empty_section, continuation, section_packet(0, pat)}, ""},
      {"packet 1000", thousand, ""},
      {"packet 1001", too_far, "invalid TS: PAT not found"},
      {"end of file", {video, continuation}, "invalid TS: PAT not found"},
      // The first candidate decides: a broken section is not passed over.
      {"broken first section",
       {section_packet(0, Bytes{0x02, 0, 9, 0, 0, 0, 0, 0}), section_packet(0, pat)},
       "invalid TS: expected PAT table_id 0x00, got 0x02"},
      {"bad sync before the PAT",
       {video,
        [&] {
          // A sync byte of 0x46 ends the search with an error even though a valid PAT follows.
          Bytes b = video;
          b[0] = 0x46;
          return b;
        }(),
        section_packet(0, pat)},
       "invalid TS: expected sync 0x47, got 0x46"},
  };
  for (const Case& c : cases) {
    // Each packet list is checked both as 188-byte TS packets and with the M2TS prefix.
    for (bool prefixed : {false, true}) {
      auto got =
          find_in(stream(c.packets, prefixed), prefixed ? PacketFormat::M2ts : PacketFormat::Ts);
      if (c.error.empty()) {
        ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
        EXPECT_EQ(*got, one) << c.name;
      } else {
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error().to_string(), c.error) << c.name;
      }
    }
  }
}

// One whole packet plus 100 bytes: reading the partial packet is an I/O error, not "PAT not
// found".
TEST(FindPat, PartialPacketAtTheEndIsAnIoError) {
  Bytes file = stream({raw_packet(0x1011, true, 1, Bytes{})});
  file.resize(file.size() + 100, 0x47);
  auto got = find_in(file, PacketFormat::Ts);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), PgsError::Kind::Io);
  EXPECT_EQ(got.error().to_string(), "I/O error: unexpected EOF in middle of read");
}

}  // namespace
}  // namespace capsift::m2ts
