/*
 * Tests the NDJSON writers, which append to a caller's string. json_string_or_null quotes a string
 * with a minimal escape set or writes null. write_base64_field adds a key that carries its own
 * punctuation, then a base64 value. The number helpers write pts as milliseconds with four
 * decimals, plus integers, booleans and nulls. Output of json_string_or_null is read back with
 * json_parse_string, to show that writer and reader agree on every byte.
 */
#include "ndjson/ndjson_write.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "ndjson/base64.hpp"
#include "ndjson/json.hpp"

namespace capsift::cli {
namespace {

// Writes into an empty line so the result is the JSON text alone.
std::string as_json(std::optional<std::string_view> text) {
  std::string line;
  json_string_or_null(line, text);
  return line;
}

TEST(JsonStringOrNull, EscapesExactlyFiveCharacters) {
  struct Case {
    std::optional<std::string_view> text;
    std::string out;
  };
  // Only backslash, quote, newline, carriage return and tab are escaped; nullopt gives the bare
  // word null.
  const Case cases[] = {
      {std::nullopt, "null"},
      {"", "\"\""},
      {"eng", "\"eng\""},
      {"a\\b\"c\nd\re\tf", R"("a\\b\"c\nd\re\tf")"},
      {"\\\"", R"("\\\"")"},
      // Form feed, other control characters and UTF-8 go out as they are.
      {"\f\x01\x7F", "\"\f\x01\x7F\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(as_json(c.text), c.out);
}

TEST(JsonStringOrNull, TakesTheRecordsOptionalStrings) {
  const std::optional<std::string> language = "fr\"a", none;
  std::string line;
  json_string_or_null(line, language);
  line += ',';
  json_string_or_null(line, none);
  EXPECT_EQ(line, R"("fr\"a",null)");
}

// All 256 byte values plus literal backslash sequences survive a write and a read. The reader
// decodes exactly the escapes the writer makes and copies raw bytes unchanged.
TEST(JsonStringOrNull, ReaderTakesEveryByteBack) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  all += "\\n\\\"";
  const std::string line = as_json(all);
  const auto r = json_parse_string(line, 0);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r->value.as_string(), all);
  EXPECT_EQ(r->end, line.size());
}

TEST(WriteBase64Field, KeysCarryTheirPunctuation) {
  const std::vector<std::uint8_t> pixels = {1, 1};
  std::string line = "{\"id\":0";
  // The bitmap key brings its leading comma, so it follows "id":0 directly. An empty payload
  // writes an empty string.
  write_base64_field(line, kBitmapKey, pixels);
  write_base64_field(line, kPayloadKey, std::vector<std::uint8_t>{});
  line += "},{";
  // The composition payload key opens the composition object itself. Three bytes give four base64
  // characters with no padding.
  write_base64_field(line, kCompositionPayloadKey, std::vector<std::uint8_t>{0x80, 0, 0});
  line += "}";
  EXPECT_EQ(line, R"({"id":0,"bitmap":"AQE=","payload":""},{"composition":{"payload":"gAAA"})");
}

TEST(WriteBase64Field, LargeFieldDecodesBackInAWarmBuffer) {
  // One byte more than a 1920 × 1080 frame: 2073601 leaves remainder 1 by 3, so the base64 ends in
  // padding.
  std::vector<std::uint8_t> pixels(1920 * 1080 + 1);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 251);
  std::string line;
  // The first round outgrows this capacity. After that, clear keeps the larger buffer, so the
  // second round must write without reallocating.
  line.reserve(16384);
  for (int round = 0; round < 2; ++round) {
    line.clear();
    const char* before = line.data();
    write_base64_field(line, kBitmapKey, pixels);
    // Once the buffer has held the largest line, the next one reuses it.
    if (round == 1) {
      EXPECT_EQ(line.data(), before);
    }
    // Drops the key and the closing quote so that only the value is decoded.
    const std::string_view text = std::string_view(line).substr(kBitmapKey.size());
    ASSERT_EQ(text.back(), '"');
    const auto back = base64_decode(text.substr(0, text.size() - 1));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, pixels);
  }
}

TEST(NdjsonNumbers, PtsMsHasFourDecimals) {
  struct Case {
    std::uint64_t pts;
    std::string out;
  };
  // pts is in 90 kHz ticks, so the output is pts / 90 to four places. 1 gives 0.0111, 45 gives
  // 0.5000, and 8589934591 gives 95443717.6777… rounded up to .6778.
  const Case cases[] = {
      {0, "0.0000"},
      {1, "0.0111"},
      {45, "0.5000"},
      {90000, "1000.0000"},
      {8589934591, "95443717.6778"},  // the largest 33-bit PES time stamp
  };
  for (const auto& c : cases) {
    std::string line;
    append_pts_ms(line, c.pts);
    EXPECT_EQ(line, c.out);
  }
  std::string max;
  append_pts_ms(max, std::numeric_limits<std::uint64_t>::max());
  // Even the largest uint64 keeps four digits after the dot: from '.' to the end is 5 characters.
  EXPECT_EQ(max.size() - max.find('.'), 5u) << max;
}

TEST(NdjsonNumbers, IntegersBoolsAndNulls) {
  std::string line;
  append_uint(line, 0);
  line += ',';
  append_uint(line, std::numeric_limits<std::uint64_t>::max());
  line += ',';
  append_uint_or_null(line, std::nullopt);
  line += ',';
  append_uint_or_null(line, 42);
  line += ',';
  append_bool_or_null(line, true);
  line += ',';
  append_bool_or_null(line, false);
  line += ',';
  append_bool_or_null(line, std::nullopt);
  EXPECT_EQ(line, "0,18446744073709551615,null,42,true,false,null");
}

}  // namespace
}  // namespace capsift::cli
