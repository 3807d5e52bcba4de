/*
 * Tests PMT handling on sections built by the synth helpers, parsed with the test normaliser so
 * that expected languages are that normaliser's output. The tests cover three things: how the
 * language descriptor is chosen per stream, which bad lengths are clipped and which are refused
 * with a named error, and how find_pgs_streams keeps table order. find_pmt is also checked on
 * plain TS and prefixed M2TS streams: it looks only at its PID and gives up after a fixed number
 * of packets.
 */
#include "m2ts/pmt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/language.hpp"
#include "synth/ts.hpp"

namespace capsift::m2ts {
namespace {

using namespace synth::ts;
using test::normalize_for_test;

using Streams = std::vector<PmtStream>;

// Lays out tag, one length byte, then the body; the length is cast to one byte, so bodies over 255
// bytes would wrap it.
Bytes descriptor(std::uint8_t tag, const Bytes& body) {
  Bytes d = {tag, static_cast<std::uint8_t>(body.size())};
  append(d, body);
  return d;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) append(out, p);
  return out;
}

// Every parse here goes through normalize_for_test, which is why "eng" is expected as "en" and
// "ger" as "de" below.
Result<Streams> parse(const Bytes& section) {
  return parse_pmt_section(section, &normalize_for_test);
}

TEST(ParsePmtSection, StreamsAndLanguages) {
  const Bytes registration = descriptor(0x05, {'A', 'C', '-', '3'});
  struct Case {
    const char* name;
    std::vector<EsEntry> entries;
    Streams streams;
  };
  // An EsEntry is (stream type, PID, descriptor bytes); the expected PmtStream is (language, PID,
  // stream type), so {0x1B, 0x1011, {}} comes back as {nullopt, 0x1011, 0x1B}.
  const Case cases[] = {
      {"typical program",
       {{0x1B, 0x1011, {}},
        {0x81, 0x1100, registration},
        {0x90, 0x1200, language_descriptor("eng")},
        {0x90, 0x1201, join({registration, language_descriptor("ger")})}},
       {{std::nullopt, 0x1011, 0x1B},
        {std::nullopt, 0x1100, 0x81},
        {"en", 0x1200, 0x90},
        {"de", 0x1201, 0x90}}},
      {"no streams", {}, {}},
      {"und, then a real code",
       {{0x90, 0x1200, join({language_descriptor("und"), language_descriptor("fre")})}},
       {{"fr", 0x1200, 0x90}}},
      {"three NULs, then a real code",
       {{0x90, 0x1200,
         join({language_descriptor(std::string_view("\0\0\0", 3)), language_descriptor("ger")})}},
       {{"de", 0x1200, 0x90}}},
      {"trailing NUL dropped",
       {{0x90, 0x1200, language_descriptor(std::string_view("sv\0", 3))}},
       {{"~sv", 0x1200, 0x90}}},
      {"first usable code wins",
       {{0x90, 0x1200, join({language_descriptor("eng"), language_descriptor("ger")})}},
       {{"en", 0x1200, 0x90}}},
      {"length 2 ignored",
       {{0x90, 0x1200, descriptor(0x0A, {'e', 'n'})}},
       {{std::nullopt, 0x1200, 0x90}}},
      {"code without audio type",
       {{0x90, 0x1200, descriptor(0x0A, {'e', 'n', 'g'})}},
       {{"en", 0x1200, 0x90}}},
      {"invalid UTF-8 replaced",
       {{0x90, 0x1200, descriptor(0x0A, {0xFF, 'a', 'b', 0})}},
       {{"~\xEF\xBF\xBD"
         "ab",
         0x1200, 0x90}}},
      // A descriptor that runs past its list ends the walk; the next entry
      // still starts where the list says.
      {"descriptor overruns its list",
       {{0x90, 0x1200, join({Bytes{0x0A, 9, 'e', 'n', 'g'}})}, {0x90, 0x1201, {}}},
       {{std::nullopt, 0x1200, 0x90}, {std::nullopt, 0x1201, 0x90}}},
  };
  for (const Case& c : cases) {
    auto got = parse(pmt_section(c.entries));
    // The error text is only streamed when the assertion fails, so got.error() is never read on
    // success.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
    EXPECT_EQ(*got, c.streams) << c.name;
  }
}

TEST(ParsePmtSection, LengthsClippedOrRefused) {
  // A 6-byte program info descriptor must be skipped via program_info_length before the first ES
  // entry is read.
  const Bytes program_info = descriptor(0x88, Bytes(6, 0x11));
  auto skipped =
      parse(pmt_section({{0x90, 0x1200, language_descriptor("eng")}}, 1, 0x1011, program_info));
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(*skipped, (Streams{{"en", 0x1200, 0x90}}));

  // ES_info_length claims more than the section holds: the descriptor area
  // is clipped at the CRC, and no further entry is read.
  Bytes clipped = pmt_section({{0x90, 0x1200, language_descriptor("eng")}, {0x1B, 0x1011, {}}});
  // The fixed header is 12 bytes, so the first ES entry starts at 12 and its ES_info_length sits
  // at +3 and +4; 0xF0 0xFF gives a length of 0x0FF = 255 with the reserved bits set.
  clipped[12 + 3] = 0xF0;
  clipped[12 + 4] = 0xFF;
  auto got = parse(clipped);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (Streams{{"en", 0x1200, 0x90}}));

  const Bytes good = pmt_section({{0x90, 0x1200, {}}});
  Bytes long_section = good;
  // The CRC would start one byte past the bytes given.
  long_section[2] = static_cast<std::uint8_t>(good.size() + 2);
  Bytes long_info = good;
  // Byte 11 is the low byte of program_info_length; the info starts at 12, so size - 11 ends one
  // byte past the section.
  long_info[11] = static_cast<std::uint8_t>(good.size() - 11);
  Bytes pat_id = good;
  // Table id 0x00 is the PAT's, which the PMT parser must refuse.
  pat_id[0] = 0x00;

  struct Case {
    const char* name;
    Bytes section;
    const char* error;
  };
  const Case cases[] = {
      {"11 bytes", Bytes(good.begin(), good.begin() + 11), "PMT section too short"},
      {"PAT table id", pat_id, "expected PMT table_id 0x02, got 0x00"},
      {"section longer than the bytes", long_section, "PMT section length mismatch"},
      {"program info longer than the bytes", long_info, "PMT section length mismatch"},
  };
  for (const Case& c : cases) {
    auto r = parse(c.section);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().to_string(), std::string("invalid TS: ") + c.error) << c.name;
  }
  // The exact length is fine.
  long_section[2] = static_cast<std::uint8_t>(good.size() - 3);
  EXPECT_TRUE(parse(long_section).has_value());
}

TEST(FindPgsStreams, KeepsTableOrder) {
  const Streams streams = {{std::nullopt, 0x1011, 0x1B},
                           {"de", 0x1201, 0x90},
                           {std::nullopt, 0x1300, 0x91},
                           {"en", 0x1200, 0x90}};
  const auto pgs = find_pgs_streams(streams);
  ASSERT_EQ(pgs.size(), 2u);
  // Addresses are compared because the result holds references into the given vector: only the
  // 0x90 entries are kept, in table order, and 0x91 is left out.
  EXPECT_EQ(&pgs[0].get(), &streams[1]);
  EXPECT_EQ(&pgs[1].get(), &streams[3]);
  EXPECT_TRUE(find_pgs_streams({}).empty());
}

// The file is read from memory; the format decides whether each packet carries the 4-byte M2TS
// prefix.
Result<Streams> find_in(const Bytes& file, PacketFormat format, std::uint16_t pid) {
  auto reader = io::SeekBufReader::over_bytes(file);
  return find_pmt(reader, format, pid, &normalize_for_test);
}

TEST(FindPmt, SearchesFromTheStartOnItsPid) {
  const Bytes pmt = pmt_section({{0x90, 0x1200, language_descriptor("eng")}});
  const Bytes pat = pat_section({{1, 0x0100}});
  const Streams expected = {{"en", 0x1200, 0x90}};

  // The section needs two packets: only the first is looked at.
  std::vector<EsEntry> many(40, EsEntry{0x90, 0x1200, language_descriptor("eng")});
  const Bytes spanning = pmt_section(many);
  ASSERT_GT(spanning.size(), 183u);

  struct Case {
    const char* name;
    std::vector<Bytes> packets;
    std::string error;
  };
  const Case cases[] = {
      {"before the PAT", {section_packet(0x0100, pmt), section_packet(0, pat)}, ""},
      {"other PID first",
       {section_packet(0x0101, pat_section({})), section_packet(0x0100, pmt)},
       ""},
      {"not on this PID", {section_packet(0x0101, pmt)}, "invalid TS: PMT not found"},
      {"section continues in the next packet",
       packetize(0x0100,
                 [&] {
                   // The leading 0 is the pointer_field, so the section starts right after it and
                   // runs on into the next packet.
                   Bytes b = {0};
                   append(b, spanning);
                   return b;
                 }()),
       "invalid TS: PMT section length mismatch"},
  };
  for (const Case& c : cases) {
    // Each case runs twice, as plain 188-byte TS and as prefixed M2TS, and must give the same
    // result.
    for (bool prefixed : {false, true}) {
      auto got = find_in(stream(c.packets, prefixed),
                         prefixed ? PacketFormat::M2ts : PacketFormat::Ts, 0x0100);
      if (c.error.empty()) {
        ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
        EXPECT_EQ(*got, expected) << c.name;
      } else {
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error().to_string(), c.error) << c.name;
      }
    }
  }
}

TEST(FindPmt, GivesUpAfterTwoThousandPackets) {
  const Bytes filler = raw_packet(0x1011, false, 1, Bytes{});
  const Bytes pmt = section_packet(0x0100, pmt_section({{0x90, 0x1200, {}}}));
  // With the PMT as the 2000th packet it is found; as the 2001st it is not, so the search reads at
  // most 2000 packets.
  std::vector<Bytes> at_limit(1999, filler);
  at_limit.push_back(pmt);
  EXPECT_TRUE(find_in(stream(at_limit), PacketFormat::Ts, 0x0100).has_value());
  std::vector<Bytes> past_limit(2000, filler);
  past_limit.push_back(pmt);
  auto got = find_in(stream(past_limit), PacketFormat::Ts, 0x0100);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().to_string(), "invalid TS: PMT not found");
}

}  // namespace
}  // namespace capsift::m2ts
