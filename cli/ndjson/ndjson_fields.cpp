/*
 * Turns the members of one parsed NDJSON record into the unsigned integers and the 90 kHz tick
 * count the encoder needs. A failure comes back as a finished message with its line number in
 * front. require_u8 and require_u16 share the clamp-and-truncate step in bounded, and every
 * missing-member failure is worded in one place, missing.
 */
#include "ndjson/ndjson_fields.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace capsift::cli {
namespace {

// Shared by require_field and bounded, so a missing member reads the same whichever of them looked
// it up.
std::unexpected<FieldError> missing(std::string_view key, std::uint64_t line) {
  return std::unexpected(at_line(line, "missing field '" + std::string(key) + "'"));
}

// The member as a number clamped to [0, max] and truncated.
std::expected<double, FieldError> bounded(const JsonValue& object, std::string_view key,
                                          std::uint64_t line, double max) {
  const JsonValue* value = object.find(key);
  if (value == nullptr) return missing(key, line);
  const auto number = value->as_number();
  if (!number) {
    return std::unexpected(at_line(line, "field '" + std::string(key) + "' is not a number"));
  }
  // std::clamp would return NaN unchanged, and converting NaN to an integer is undefined, so NaN
  // becomes 0 before the clamp. Infinities need no case of their own: clamp turns them into 0 or
  // max.
  if (std::isnan(*number)) return 0.0;
  return std::trunc(std::clamp(*number, 0.0, max));
}

}  // namespace

std::string at_line(std::uint64_t line, std::string_view message) {
  std::string text = "line " + std::to_string(line) + ": ";
  text += message;
  return text;
}

std::expected<const JsonValue*, FieldError> require_field(const JsonValue& object,
                                                          std::string_view key,
                                                          std::uint64_t line) {
  const JsonValue* value = object.find(key);
  if (value == nullptr) return missing(key, line);
  return value;
}

std::expected<std::uint8_t, FieldError> require_u8(const JsonValue& object, std::string_view key,
                                                   std::uint64_t line) {
  const auto v = bounded(object, key, line, 255.0);
  if (!v) return std::unexpected(v.error());
  // bounded has already made the value a whole number in 0..255, so the cast keeps it exactly:
  // 300.9 arrives here as 255.
  return static_cast<std::uint8_t>(*v);
}

std::expected<std::uint16_t, FieldError> require_u16(const JsonValue& object, std::string_view key,
                                                     std::uint64_t line) {
  const auto v = bounded(object, key, line, 65535.0);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint16_t>(*v);
}

std::expected<std::uint64_t, FieldError> record_pts(const JsonValue& record, std::uint64_t line) {
  // "pts" wins whenever it is present, even next to "pts_ms"; "pts_ms" is read only when "pts" is
  // absent.
  if (const JsonValue* pts = record.find("pts")) {
    const auto ticks = pts->as_number();
    if (!ticks) return std::unexpected(at_line(line, "'pts' is not a number"));
    return saturating_u64(*ticks);
  }
  const JsonValue* pts_ms = record.find("pts_ms");
  if (pts_ms == nullptr) return std::unexpected(at_line(line, "missing 'pts' or 'pts_ms'"));
  const auto ms = pts_ms->as_number();
  if (!ms) return std::unexpected(at_line(line, "'pts_ms' is not a number"));
  // Milliseconds are scaled to ticks before rounding: 1.5 ms gives 135 ticks, and 0.0111 ms gives
  // 0.999, which rounds to 1.
  return saturating_u64(std::round(*ms * kTicksPerMs));
}

}  // namespace capsift::cli
