/*
 * Parses one JSON value by recursive descent over a string_view, giving an owning JsonValue tree
 * and the offset just past the value. json_parse_value starts read_value at depth 0. read_value
 * picks a reader from the first byte: read_array, read_object, read_string, read_literal or
 * read_number. Containers call back into read_value one level deeper, which is where the nesting
 * limit is checked. Each reader takes the offset of its first byte and returns the offset after
 * its last, and any failure travels back unchanged as the error string.
 */
#include "ndjson/json.hpp"

#include <charconv>
#include <cstdlib>

#include "ndjson/char_code.hpp"

namespace capsift::cli {

std::optional<bool> JsonValue::as_bool() const {
  if (const bool* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<double> JsonValue::as_number() const {
  if (const double* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}

const std::string* JsonValue::as_string() const {
  return std::get_if<std::string>(&v_);
}

const JsonValue::Array* JsonValue::as_array() const {
  return std::get_if<Array>(&v_);
}

const JsonValue::Object* JsonValue::as_object() const {
  return std::get_if<Object>(&v_);
}

// Linear scan in input order, so with duplicate keys the first one wins and later ones are never
// seen here.
const JsonValue* JsonValue::find(std::string_view key) const {
  const Object* members = as_object();
  if (members == nullptr) return nullptr;
  for (const JsonMember& m : *members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// Equal only when both hold the same alternative with equal contents, recursing through array
// elements and through members by key and then value.
bool operator==(const JsonValue& a, const JsonValue& b) {
  return a.v_ == b.v_;
}

namespace {

using Fail = std::unexpected<std::string>;

// Every positioned message ends with the offset, so callers pass text ending in "at offset ": a
// missing ':' after key x at byte 5 reads "expected ':' after key 'x' at offset 5".
Fail fail_at(std::string message, std::size_t pos) {
  message += std::to_string(pos);
  return Fail(std::move(message));
}

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_json_space(text[pos])) ++pos;
  return pos;
}

// Appends the unescaped content of the string opening at `pos` to `out` and
// returns the offset after its closing quote. Runs free of backslashes are
// copied whole: bitmaps are long base64 strings with no escapes at all.
std::expected<std::size_t, std::string> read_string(std::string_view text, std::size_t pos,
                                                    std::string& out) {
  if (pos >= text.size() || text[pos] != '"') return fail_at("expected '\"' at offset ", pos);
  std::size_t i = pos + 1;
  // The first quote from i is only a candidate closing quote; the loop copies up to the
  // backslashes before it and searches again when an escape turns out to have consumed it.
  std::size_t quote = text.find('"', i);
  for (;;) {
    const std::size_t limit = quote == std::string_view::npos ? text.size() : quote;
    // Searching only the prefix up to the candidate quote keeps a backslash that lies after the
    // closing quote from being handled as part of this string.
    const std::size_t slash = text.substr(0, limit).find('\\', i);
    if (slash == std::string_view::npos) {
      out.append(text.substr(i, limit - i));
      if (quote == std::string_view::npos) return Fail("unterminated string");
      return quote + 1;
    }
    out.append(text.substr(i, slash - i));
    // A backslash as the very last byte of the line has no escaped character to read.
    if (slash + 1 >= text.size()) return Fail("unterminated string escape");
    const char e = text[slash + 1];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out.push_back(e);
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      default:
        out.push_back('\\');
        out.push_back(e);
        break;
    }
    // For the input "a\"b" the first search takes the escaped quote at offset 3 as the end; the
    // escape at offset 2 moves i to 4, past it, so the search restarts at 4 and finds the real
    // closing quote at 5, giving a"b and end 6.
    i = slash + 2;
    // An escaped quote was taken for the closing one; look further.
    if (quote != std::string_view::npos && i > quote) quote = text.find('"', i);
  }
}

JsonResult read_value(std::string_view text, std::size_t pos, std::size_t depth);

// Called with pos on the '['. After each element the next non-space byte must be ',' or ']'; a
// trailing comma as in "[1,]" fails when read_value meets ']' as an unexpected character.
JsonResult read_array(std::string_view text, std::size_t pos, std::size_t depth) {
  JsonValue::Array items;
  pos = skip_space(text, pos + 1);
  if (pos < text.size() && text[pos] == ']')
    return JsonParsed{JsonValue(std::move(items)), pos + 1};
  for (;;) {
    auto item = read_value(text, pos, depth + 1);
    if (!item) return item;
    items.push_back(std::move(item->value));
    pos = skip_space(text, item->end);
    if (pos >= text.size()) return Fail("unterminated array");
    if (text[pos] == ']') return JsonParsed{JsonValue(std::move(items)), pos + 1};
    if (text[pos] != ',') return fail_at("expected ',' or ']' at offset ", pos);
    pos = skip_space(text, pos + 1);
  }
}

// Called with pos on the '{'. Keys go through read_string directly, so a key that is not a string
// fails with "expected '"' at offset"; members are appended in input order and repeats are not
// checked.
JsonResult read_object(std::string_view text, std::size_t pos, std::size_t depth) {
  JsonValue::Object members;
  pos = skip_space(text, pos + 1);
  if (pos < text.size() && text[pos] == '}') {
    return JsonParsed{JsonValue(std::move(members)), pos + 1};
  }
  for (;;) {
    std::string key;
    auto key_end = read_string(text, pos, key);
    if (!key_end) return Fail(std::move(key_end.error()));
    pos = skip_space(text, *key_end);
    if (pos >= text.size() || text[pos] != ':') {
      return fail_at("expected ':' after key '" + key + "' at offset ", pos);
    }
    auto value = read_value(text, skip_space(text, pos + 1), depth + 1);
    if (!value) return value;
    members.push_back(JsonMember{std::move(key), std::move(value->value)});
    pos = skip_space(text, value->end);
    if (pos >= text.size()) return Fail("unterminated object");
    if (text[pos] == '}') return JsonParsed{JsonValue(std::move(members)), pos + 1};
    if (text[pos] != ',') return fail_at("expected ',' or '}' at offset ", pos);
    pos = skip_space(text, pos + 1);
  }
}

JsonResult read_literal(std::string_view text, std::size_t pos, std::string_view word,
                        JsonValue value) {
  // substr stops at the end of the text, so a line cut inside a literal ("tru") fails here; the
  // byte after the word is never checked, so "trueX" reads as true with end on X.
  if (text.substr(pos, word.size()) != word) {
    return fail_at("expected '" + std::string(word) + "' at offset ", pos);
  }
  return JsonParsed{std::move(value), pos + word.size()};
}

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// The run is bounded by bytes that may appear in a number and must then convert in full: "12e"
// stops from_chars at 'e' and fails, so does "1-2" at '-', and a lone "-" converts nothing.
JsonResult read_number(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && is_number_byte(text[end])) ++end;
  const std::string_view run = text.substr(pos, end - pos);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
  if (ptr != run.data() + run.size() ||
      (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return fail_at("invalid number '" + std::string(run) + "' at offset ", pos);
  }
  if (ec == std::errc::result_out_of_range) {
    // A well-formed number beyond double's range: saturate to infinity or
    // zero, as strtod does, rather than reject it. The tool never changes
    // the C locale, so strtod reads a '.' decimal point.
    const std::string copy(run);
    // from_chars leaves value unchanged when the result is out of range, so the saturated value
    // has to come from this second conversion.
    value = std::strtod(copy.c_str(), nullptr);
  }
  return JsonParsed{JsonValue(value), end};
}

JsonResult read_value(std::string_view text, std::size_t pos, std::size_t depth) {
  // Reached when a value is expected but the line has ended, as after "[1," or after a key and its
  // colon.
  if (pos >= text.size()) return Fail("unexpected end of input");
  const char c = text[pos];
  switch (c) {
    case '[':
    case '{':
      // Only containers count: the top-level call is depth 0 and each array or object passes depth
      // + 1 to its elements, so a container opened at depth kJsonMaxDepth fails while a scalar
      // there is read normally.
      if (depth >= kJsonMaxDepth) {
        return fail_at(
            "nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels at offset ", pos);
      }
      return c == '[' ? read_array(text, pos, depth) : read_object(text, pos, depth);
    case '"':
      return json_parse_string(text, pos);
    case 'n':
      return read_literal(text, pos, "null", JsonValue());
    case 't':
      return read_literal(text, pos, "true", JsonValue(true));
    case 'f':
      return read_literal(text, pos, "false", JsonValue(false));
    default:
      break;
  }
  // A '+' or '.' cannot start a number, although read_number accepts both later in the run.
  if ((c >= '0' && c <= '9') || c == '-') return read_number(text, pos);
  std::string message = "unexpected character '";
  append_char_of_code(message, static_cast<unsigned char>(c));
  return fail_at(std::move(message) + "' at offset ", pos);
}

}  // namespace

// Depth starts at 0, so the nesting limit counts from the line's outermost container.
JsonResult json_parse_value(std::string_view text, std::size_t pos) {
  return read_value(text, pos, 0);
}

// The content is unescaped into a fresh string and moved into the value, so a long base64 bitmap
// is copied once out of the line.
JsonResult json_parse_string(std::string_view text, std::size_t pos) {
  std::string content;
  auto end = read_string(text, pos, content);
  if (!end) return Fail(std::move(end.error()));
  return JsonParsed{JsonValue(std::move(content)), *end};
}

}  // namespace capsift::cli
