// The tool's own small JSON reader, used by `capsift encode` to read back the
// NDJSON lines that `capsift stream` writes.
//
// It is not a general-purpose JSON library. It accepts what the stream writer
// produces and is lenient where that costs nothing:
//   - strings keep their bytes as they are (UTF-8 stays UTF-8, control
//     characters pass); only \" \\ \/ \n \r \t are unescaped, any other
//     escape (\b, \f, \uXXXX ...) stays as the backslash and its character;
//   - numbers are any run of 0-9 + - . e E that converts as a decimal float,
//     so leading zeros (007) and a trailing point (1.) read fine;
//   - the byte after a literal (null, true, false) is not looked at;
//   - duplicate object keys are all kept, in input order.
// Every failure is a message naming the 0-based byte offset in the line.
// Arrays and objects nest at most kJsonMaxDepth levels, so no line can run
// the recursive reader out of stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tool_limits.hpp"

namespace capsift::cli {

struct JsonMember;

// One JSON value, owning its children. The alternatives are in the fixed
// order Null, Bool, String, Number, Array, Object.
class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Bool, String, Number, Array, Object };

  using Array = std::vector<JsonValue>;
  using Object = std::vector<JsonMember>;  // input order, duplicates kept

  // Defined below JsonMember: building the variant needs every alternative
  // complete (clang checks that where libstdc++ with GCC does not).
  JsonValue() = default;  // null
  explicit JsonValue(bool b);
  explicit JsonValue(std::string s);
  explicit JsonValue(double d);
  explicit JsonValue(Array a);
  explicit JsonValue(Object o);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }

  // The content when the value is of that kind; nothing (or null) otherwise.
  std::optional<bool> as_bool() const;
  std::optional<double> as_number() const;
  const std::string* as_string() const;
  const Array* as_array() const;
  const Object* as_object() const;

  // The value of the first member named `key`; null pointer when the value
  // is not an object or has no such member.
  const JsonValue* find(std::string_view key) const;

  friend bool operator==(const JsonValue&, const JsonValue&);

 private:
  std::variant<std::monostate, bool, std::string, double, Array, Object> v_;
};

struct JsonMember {
  std::string key;
  JsonValue value;

  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline JsonValue::JsonValue(bool b) : v_(b) {}
inline JsonValue::JsonValue(std::string s) : v_(std::move(s)) {}
inline JsonValue::JsonValue(double d) : v_(d) {}
inline JsonValue::JsonValue(Array a) : v_(std::move(a)) {}
inline JsonValue::JsonValue(Object o) : v_(std::move(o)) {}

// A value read from a line, with the offset just after it.
struct JsonParsed {
  JsonValue value;
  std::size_t end = 0;
};

using JsonResult = std::expected<JsonParsed, std::string>;

// Reads one value starting exactly at `pos` (the caller skips leading
// whitespace). Nothing after the value is examined.
JsonResult json_parse_value(std::string_view text, std::size_t pos);

// Reads the string whose opening double quote is at `pos`; the result is a
// String value and the offset just after the closing quote.
JsonResult json_parse_string(std::string_view text, std::size_t pos);

// True for the four bytes JSON calls whitespace: space, tab, LF and CR.
inline bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace capsift::cli
