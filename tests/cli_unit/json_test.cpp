/*
 * Exercises the JSON reader. json_parse_value reads one value from a given offset and returns
 * either the value with the offset just past it, or an error message naming an absolute offset.
 * json_parse_string reads only a quoted string. The tables fix the exact error texts, the lenient
 * number forms, which escapes are decoded and the nesting limit kJsonMaxDepth. The accessors of
 * JsonValue give nullptr or nullopt on a kind mismatch. The last test reads a whole display_set
 * record line back.
 */
#include "ndjson/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace capsift::cli {
namespace {

// Short builders so the tables can write expected numbers and strings as JsonValue.
JsonValue num(double d) {
  return JsonValue(d);
}
JsonValue str(std::string s) {
  return JsonValue(std::move(s));
}

TEST(JsonParse, Errors) {
  struct Case {
    std::string text;
    std::size_t pos;
    std::string message;
  };
  // A missing value at end of input reports end of input ("[", "[1,"). Input that ends after a
  // value inside a container reports the unterminated array or object ("[1", {"a":1). "{" fails on
  // the missing key quote at offset 1. Numbers must start with '-' or a digit, so "+1" and ".5"
  // are unexpected characters. A malformed digit run such as "1.2.3" is quoted whole with its
  // start offset.
  const Case cases[] = {
      {"", 0, "unexpected end of input"},
      {"  ", 2, "unexpected end of input"},
      {"[", 0, "unexpected end of input"},
      {"[1,", 0, "unexpected end of input"},
      {"[1,]", 0, "unexpected character ']' at offset 3"},
      {"[1 2]", 0, "expected ',' or ']' at offset 3"},
      {"[1", 0, "unterminated array"},
      {"[1 ", 0, "unterminated array"},
      {"{", 0, "expected '\"' at offset 1"},
      {"{a:1}", 0, "expected '\"' at offset 1"},
      {"{\"a\":1,}", 0, "expected '\"' at offset 7"},
      {"{\"a\" 1}", 0, "expected ':' after key 'a' at offset 5"},
      {"{\"a\"", 0, "expected ':' after key 'a' at offset 4"},
      {"{\"a\\n\"}", 0, "expected ':' after key 'a\n' at offset 6"},
      {"{\"a\":", 0, "unexpected end of input"},
      {"{\"a\":}", 0, "unexpected character '}' at offset 5"},
      {"{\"a\":1", 0, "unterminated object"},
      {"{\"a\":1 \"b\":2}", 0, "expected ',' or '}' at offset 7"},
      {"nul", 0, "expected 'null' at offset 0"},
      {"[nil]", 0, "expected 'null' at offset 1"},
      {"tru", 0, "expected 'true' at offset 0"},
      {"[1, trUe]", 0, "expected 'true' at offset 4"},
      {"fals", 0, "expected 'false' at offset 0"},
      {"1.2.3", 0, "invalid number '1.2.3' at offset 0"},
      {"[0,-]", 0, "invalid number '-' at offset 3"},
      {"1e", 0, "invalid number '1e' at offset 0"},
      {"1e+", 0, "invalid number '1e+' at offset 0"},
      {"-+1", 0, "invalid number '-+1' at offset 0"},
      {"1-2", 0, "invalid number '1-2' at offset 0"},
      {"+1", 0, "unexpected character '+' at offset 0"},
      {".5", 0, "unexpected character '.' at offset 0"},
      {"x", 0, "unexpected character 'x' at offset 0"},
      {"[\x01]", 0, "unexpected character '\x01' at offset 1"},
      // A byte above 127 is named as the Latin-1 character, in UTF-8.
      {"\xE9", 0, "unexpected character '\xC3\xA9' at offset 0"},
      {"\"ab", 0, "unterminated string"},
      {"[\"a\\\"]", 0, "unterminated string"},
      {"\"ab\\", 0, "unterminated string escape"},
      {"\"ab\\\\", 0, "unterminated string"},
      // The first error inside nested values comes out unchanged.
      {"{\"k\":[1,{\"a\":tx}]}", 0, "expected 'true' at offset 13"},
      {"[[[[\"x]]]]", 0, "unterminated string"},
  };
  for (const auto& c : cases) {
    // Every case must fail, and the message text is compared, not just the failure.
    const auto r = json_parse_value(c.text, c.pos);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

// Parsing stops right after the first value. Trailing bytes are not checked ("nullx" ends at 4),
// and trailing whitespace is not consumed ("  false " from pos 2 ends at 7, one short of the
// length).
TEST(JsonParse, ValuesAndEndOffsets) {
  struct Case {
    std::string text;
    std::size_t pos;
    JsonValue value;
    std::size_t end;
  };
  // Numbers are read leniently as doubles. Leading zeros, a bare trailing dot and "-.5" are
  // accepted. Exponents past the double range become plus or minus HUGE_VAL, or 0. 2^64-1 is kept
  // as the nearest double. Duplicate object keys are both kept, in input order.
  const Case cases[] = {
      {"null", 0, JsonValue(), 4},
      {"nullx", 0, JsonValue(), 4},
      {"truefalse", 0, JsonValue(true), 4},
      {"  false ", 2, JsonValue(false), 7},
      {"-0.5e2", 0, num(-50), 6},
      {"007", 0, num(7), 3},
      {"1.", 0, num(1), 2},
      {"-.5", 0, num(-0.5), 3},
      {"1E+2,", 0, num(100), 4},
      {"1e400", 0, num(HUGE_VAL), 5},
      {"-1e400", 0, num(-HUGE_VAL), 6},
      {"1e-400", 0, num(0), 6},
      {"18446744073709551615", 0, num(18446744073709551615.0), 20},
      {"[1,2]", 0, JsonValue(JsonValue::Array{num(1), num(2)}), 5},
      {" [ 1 ,\t2\r\n] x", 1, JsonValue(JsonValue::Array{num(1), num(2)}), 11},
      {"[]", 0, JsonValue(JsonValue::Array{}), 2},
      {"[ ]", 0, JsonValue(JsonValue::Array{}), 3},
      {"{ }", 0, JsonValue(JsonValue::Object{}), 3},
      {"{\"a\":1,\"a\":2}", 0, JsonValue(JsonValue::Object{{"a", num(1)}, {"a", num(2)}}), 13},
      {"{ \"a\" : [ ] , \"b\" : { \"c\" : null } }", 0,
       JsonValue(JsonValue::Object{{"a", JsonValue(JsonValue::Array{})},
                                   {"b", JsonValue(JsonValue::Object{{"c", JsonValue()}})}}),
       36},
      {"\"ab\"cd", 0, str("ab"), 4},
  };
  for (const auto& c : cases) {
    const auto r = json_parse_value(c.text, c.pos);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    EXPECT_EQ(r->value, c.value) << c.text;
    EXPECT_EQ(r->end, c.end) << c.text;
  }
}

// Only the backslash, quote, slash, n, r and t escapes are decoded. Any other escape is kept as
// backslash plus character. Each case ends at its closing quote, so end equals the text size.
TEST(JsonParse, StringEscapes) {
  struct Case {
    std::string text;
    std::string content;
  };
  const Case cases[] = {
      {R"("")", ""},
      {R"("a\"b\\c\/d\ne\rf\tg")", "a\"b\\c/d\ne\rf\tg"},
      // No \u decoding: the escape stays as written, surrogate pairs too.
      {R"("\u00e9")", "\\u00e9"},
      {R"("\ud83d\ude00")", "\\ud83d\\ude00"},
      {R"("\b\f\x\0")", "\\b\\f\\x\\0"},
      {R"("\\\"")", "\\\""},
      {R"("\"\"")", "\"\""},
      // UTF-8 and raw control characters are copied unchanged.
      {"\"\xC3\xA9\"", "\xC3\xA9"},
      {"\"\x01\x1F\t\n\x7F\"", "\x01\x1F\t\n\x7F"},
      {std::string("\"a\0b\"", 5), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    const auto r = json_parse_string(c.text, 0);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    ASSERT_NE(r->value.as_string(), nullptr);
    EXPECT_EQ(*r->value.as_string(), c.content) << c.text;
    EXPECT_EQ(r->end, c.text.size()) << c.text;
  }
}

// A string must begin with a quote exactly at pos. A pos equal to the text size fails with that
// same offset.
TEST(JsonParse, StringNeedsOpeningQuote) {
  const auto r = json_parse_string("x\"a\"", 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "expected '\"' at offset 0");
  const auto past_end = json_parse_string("\"a\"", 3);
  ASSERT_FALSE(past_end.has_value());
  EXPECT_EQ(past_end.error(), "expected '\"' at offset 3");
}

// Builds 20000 pieces, every 97th a quote and a backslash, then escapes them. The reader must
// decode escapes spread through a string of about 80000 bytes and give back the unescaped content.
TEST(JsonParse, LongStringWithScatteredEscapes) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += (i % 97 == 0) ? "\"\\" : "Ab+/";
  std::string text = "\"";
  for (char c : content) {
    if (c == '"' || c == '\\') text.push_back('\\');
    text.push_back(c);
  }
  text += "\"";
  const auto r = json_parse_string(text, 0);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r->value.as_string(), content);
  EXPECT_EQ(r->end, text.size());
}

// Concatenates n copies of piece. Reserving first avoids regrowth for the 100000-copy inputs
// below.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

TEST(JsonParse, NestingIsBounded) {
  // The deepest accepted nesting reads back whole.
  const std::string deepest = repeat("[", kJsonMaxDepth) + repeat("]", kJsonMaxDepth);
  const auto ok = json_parse_value(deepest, 0);
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->end, deepest.size());

  struct Case {
    std::string text;
    std::string message;
  };
  // Arrays and objects count alike, and the error names the first opener past the limit. That is
  // offset 64 for '['. For the five-byte {"a": it is 64 × 5 = 320. [{"a": opens two levels per
  // six-byte piece, so 32 × 6 = 192.
  const Case cases[] = {
      {repeat("[", kJsonMaxDepth + 1), "nesting deeper than 64 levels at offset 64"},
      {repeat("[", 100000), "nesting deeper than 64 levels at offset 64"},
      {repeat("{\"a\":", 100000), "nesting deeper than 64 levels at offset 320"},
      {repeat("[{\"a\":", 100000), "nesting deeper than 64 levels at offset 192"},
  };
  for (const auto& c : cases) {
    const auto r = json_parse_value(c.text, 0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
  }
}

// find looks up an object key. It returns nullptr when the key is missing, so chained lookups must
// check each step.
TEST(JsonValue, Accessors) {
  const auto r = json_parse_value(R"({"s":"x","n":2.5,"b":true,"z":null,"a":[1],"o":{"k":1}})", 0);
  ASSERT_TRUE(r.has_value()) << r.error();
  const JsonValue& v = r->value;
  EXPECT_EQ(v.kind(), JsonValue::Kind::Object);
  ASSERT_NE(v.find("s"), nullptr);
  EXPECT_EQ(*v.find("s")->as_string(), "x");
  EXPECT_EQ(v.find("n")->as_number(), 2.5);
  EXPECT_EQ(v.find("b")->as_bool(), true);
  EXPECT_TRUE(v.find("z")->is_null());
  EXPECT_EQ(v.find("a")->as_array()->size(), 1u);
  EXPECT_EQ(v.find("o")->find("k")->as_number(), 1.0);
  EXPECT_EQ(v.find("missing"), nullptr);
  // Wrong kinds give nothing rather than a converted value.
  EXPECT_EQ(v.find("s")->as_number(), std::nullopt);
  EXPECT_EQ(v.find("n")->as_string(), nullptr);
  EXPECT_EQ(v.find("z")->as_bool(), std::nullopt);
  EXPECT_EQ(v.find("a")->find("k"), nullptr);
  EXPECT_EQ(v.find("a")->as_object(), nullptr);
}

// A display_set record line must parse to its last byte. pts_ms, written with four decimals, reads
// back as the number 1000.
TEST(JsonParse, StreamRecordLine) {
  const std::string line =
      R"({"type":"display_set","track_id":0,"index":0,"pts":90000,"pts_ms":1000.0000,)"
      R"("composition":{"number":1,"state":"epoch_start","video_width":1920,"video_height":1080,)"
      R"("palette_only":false,"palette_id":0,"objects":[{"object_id":0,"window_id":0,"x":100,)"
      R"("y":900,"crop":null}]},"windows":[{"id":0,"x":100,"y":900,"width":2,"height":1}],)"
      R"("palettes":[{"id":0,"version":0,"entries":[{"id":1,"luminance":235,"cr":128,"cb":128,)"
      R"("alpha":255}]}],"objects":[{"id":0,"version":0,"sequence":"complete","data_length":8,)"
      R"("width":2,"height":1,"bitmap":"AQE="}]})";
  const auto r = json_parse_value(line, 0);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->end, line.size());
  const JsonValue& v = r->value;
  EXPECT_EQ(*v.find("type")->as_string(), "display_set");
  EXPECT_EQ(v.find("pts_ms")->as_number(), 1000.0);
  const JsonValue* comp = v.find("composition");
  EXPECT_EQ(*comp->find("state")->as_string(), "epoch_start");
  EXPECT_TRUE(comp->find("objects")->as_array()->at(0).find("crop")->is_null());
  const auto& entry = v.find("palettes")->as_array()->at(0).find("entries")->as_array()->at(0);
  EXPECT_EQ(entry.find("luminance")->as_number(), 235.0);
  EXPECT_EQ(*v.find("objects")->as_array()->at(0).find("bitmap")->as_string(), "AQE=");
}

}  // namespace
}  // namespace capsift::cli
