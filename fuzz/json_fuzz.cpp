// The command line's JSON reader and base64 decoder, the two readers of
// `capsift encode`'s standard input, on any bytes.
//
// JSON: the value read (after leading whitespace, as the encoder skips it)
// must end inside the text and nest no deeper than kJsonMaxDepth; a failure
// must say why. base64: the table-driven decoder must agree with a plain
// character-at-a-time reading of the same rules, and encoding what it
// decoded must decode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "ndjson/base64.hpp"
#include "ndjson/char_code.hpp"
#include "ndjson/json.hpp"

namespace capsift::fuzz {
namespace {

using cli::JsonValue;

// Arrays and objects on the deepest path.
std::size_t nesting(const JsonValue& v) {
  std::size_t deepest = 0;
  if (const auto* items = v.as_array()) {
    for (const JsonValue& item : *items) deepest = std::max(deepest, nesting(item));
    return deepest + 1;
  }
  if (const auto* members = v.as_object()) {
    for (const auto& m : *members) deepest = std::max(deepest, nesting(m.value));
    return deepest + 1;
  }
  return 0;
}

void check_json(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && cli::is_json_space(text[pos])) ++pos;
  const auto parsed = cli::json_parse_value(text, pos);
  if (!parsed) {
    require(!parsed.error().empty(), "JSON failure without a message");
    return;
  }
  require(parsed->end > pos && parsed->end <= text.size(), "JSON value ends outside the text");
  require(nesting(parsed->value) <= kJsonMaxDepth, "JSON nested beyond kJsonMaxDepth");
  require(parsed->value == parsed->value, "JSON value unequal to itself");

  if (text[pos] == '"') {
    const auto string = cli::json_parse_string(text, pos);
    require(string.has_value() && string->end == parsed->end && string->value == parsed->value,
            "string read two ways differs");
  }
}

// The decoding rules one character at a time: every "=" dropped, groups of
// four 6-bit values, a short last group of one or two characters giving one
// byte and of three giving two.
std::optional<std::vector<std::uint8_t>> reference_base64(std::string_view text,
                                                          unsigned char& bad) {
  std::vector<std::uint32_t> values;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '=') continue;
    std::uint32_t v;
    if (u >= 'A' && u <= 'Z') {
      v = u - 'A';
    } else if (u >= 'a' && u <= 'z') {
      v = u - 'a' + 26;
    } else if (u >= '0' && u <= '9') {
      v = u - '0' + 52;
    } else if (u == '+') {
      v = 62;
    } else if (u == '/') {
      v = 63;
    } else {
      bad = u;
      return std::nullopt;
    }
    values.push_back(v);
  }
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < values.size(); at += 4) {
    const std::size_t n = std::min<std::size_t>(4, values.size() - at);
    const std::uint32_t a = values[at];
    const std::uint32_t b = n >= 2 ? values[at + 1] : 0;
    out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
    if (n >= 3) out.push_back(static_cast<std::uint8_t>(((b & 0x0F) << 4) | (values[at + 2] >> 2)));
    if (n == 4) {
      out.push_back(static_cast<std::uint8_t>(((values[at + 2] & 0x03) << 6) | values[at + 3]));
    }
  }
  return out;
}

void check_base64(std::string_view text) {
  const auto decoded = cli::base64_decode(text);
  unsigned char bad = 0;
  const auto expected = reference_base64(text, bad);
  if (!decoded) {
    require(!expected.has_value(), "base64 decoder refused valid text");
    std::string message = "invalid base64 character: '";
    cli::append_char_of_code(message, bad);
    message += '\'';
    require(decoded.error() == message, "base64 failure names the wrong character");
    return;
  }
  require(expected.has_value(), "base64 decoder accepted an invalid character");
  require(*decoded == *expected, "base64 decoder disagrees with the plain reading");

  std::string encoded;
  cli::base64_encode_append(encoded, *decoded);
  require(encoded.size() == cli::base64_encoded_size(decoded->size()), "base64 length wrong");
  const auto again = cli::base64_decode(encoded);
  require(again.has_value() && *again == *decoded, "base64 round trip changed the bytes");
}

}  // namespace
}  // namespace capsift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  capsift::fuzz::check_json(text);
  capsift::fuzz::check_base64(text);
  return 0;
}
