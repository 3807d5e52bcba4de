/*
 * Appends the pieces of NDJSON output. There are two JSON string encoders of different strictness,
 * a base64 field writer that fills the string in place, and integer, millisecond, boolean and null
 * writers built on std::to_chars.
 */
#include "ndjson/ndjson_write.hpp"

#include <charconv>

#include "capsift/utf8.hpp"
#include "ndjson/base64.hpp"

namespace capsift::cli {

namespace {

bool needs_escape(char c) {
  return c == '\\' || c == '"' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

void json_string_or_null(std::string& line, std::optional<std::string_view> text) {
  if (!text) {
    line += "null";
    return;
  }
  line.push_back('"');
  // run marks the start of the stretch not yet copied, so plain text goes out in whole pieces: for
  // a"b the a is appended at i = 1, then the escape, then the b after the loop.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (!needs_escape(c)) continue;
    line.append(text->substr(run, i - run));
    line.push_back('\\');
    line.push_back(c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : c);
    run = i + 1;
  }
  line.append(text->substr(run));
  line.push_back('"');
}

void append_json_string(std::string& out, std::string_view text) {
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::string valid;
  // Only ill-formed input is repaired into valid; text then views that string, which is why valid
  // must live for the whole function.
  if (capsift::utf8_error(bytes)) {
    valid = capsift::utf8_lossy(bytes);
    text = valid;
  }
  out.push_back('"');
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (u < 0x20) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void write_base64_field(std::string& line, std::string_view key,
                        std::span<const std::uint8_t> bytes) {
  const std::size_t old = line.size();
  // Room for what the line already holds, then the key, the base64 text and one closing quote, all
  // written in place without a temporary string.
  const std::size_t size = old + key.size() + base64_encoded_size(bytes.size()) + 1;
  // The callback's size argument is not used: libstdc++ 12 passes the grown
  // capacity there rather than the size asked for.
  line.resize_and_overwrite(size, [&](char* s, std::size_t) {
    key.copy(s + old, key.size());
    base64_encode_to(s + old + key.size(), bytes);
    s[size - 1] = '"';
    return size;
  });
}

void append_uint(std::string& line, std::uint64_t value) {
  // Twenty characters hold the largest 64-bit value, 18446744073709551615, so to_chars cannot run
  // out of room.
  char buf[20];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  line.append(buf, r.ptr);
}

void append_pts_ms(std::string& line, std::uint64_t pts) {
  append_ms(line, static_cast<double>(pts) / 90.0);
}

void append_ms(std::string& line, double ms) {
  // Display-set times are a 64-bit tick count over 90: at most 18 integer
  // digits, so the fixed form always fits.
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed, 4);
  line.append(buf, r.ptr);
}

void append_bool_or_null(std::string& line, std::optional<bool> value) {
  line += !value ? "null" : *value ? "true" : "false";
}

void append_uint_or_null(std::string& line, std::optional<std::uint64_t> value) {
  if (value) {
    append_uint(line, *value);
  } else {
    line += "null";
  }
}

}  // namespace capsift::cli
