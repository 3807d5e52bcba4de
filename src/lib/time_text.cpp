/*
 * Parses a time written as seconds, minutes:seconds or hours:minutes:seconds into milliseconds.
 * Each part must be a plain decimal float literal, or inf, infinity or nan, checked by hand before
 * strtod converts it.
 */
#include "capsift/time_text.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace capsift {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One part of a time: the whole text must be a float literal. strtod would
// also take leading blanks, hex and "nan(...)", so the grammar is checked
// first and strtod only converts.
std::optional<double> parse_float(std::string_view part) {
  std::string_view body = part;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Matched in any case, with the sign taken above.
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (equals_ignoring_case(body, "nan"))
    return negative ? -std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  // At least one digit before or after the point: "5." and ".5" pass, "." does not.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    // An exponent marker needs digits: "1e" and "1e+" fail.
    if (i == exp_start) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // strtod needs a terminated string, which a string_view does not provide.
  const std::string copy(part);
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

std::optional<double> parse_timestamp(std::string_view text) {
  // A sign before the first of several parts is the whole time's sign.
  const bool negative = text.starts_with('-');
  double parts[3];
  std::size_t count = 0;
  for (std::size_t begin = 0;;) {
    const std::size_t colon = text.find(':', begin);
    const std::string_view part = text.substr(
        begin, colon == std::string_view::npos ? std::string_view::npos : colon - begin);
    // Checked before parsing, so a fourth part rejects the whole text.
    if (count == 3) return std::nullopt;
    const auto value = parse_float(part);
    // An empty text or empty part, as in "1::2", has no digits and fails.
    if (!value) return std::nullopt;
    parts[count++] = *value;
    if (colon == std::string_view::npos) break;
    begin = colon + 1;
  }
  // The first part already parsed negative; it is made positive here and the sign applied to the
  // whole sum below. Example: "-1:30" gives parts 1 and 30, 90 seconds, then -90000 ms.
  if (negative && count > 1) parts[0] = -parts[0];
  double seconds = 0;
  switch (count) {
    case 1:
      seconds = parts[0];
      break;
    case 2:
      seconds = parts[0] * 60 + parts[1];
      break;
    // count is 3 here: hours, minutes, seconds.
    default:
      seconds = (parts[1] * 60 + parts[0] * 3600) + parts[2];
      break;
  }
  return (negative && count > 1 ? -seconds : seconds) * 1000;
}

}  // namespace capsift
