// Reading the fields of a parsed NDJSON record back into the PGS model's
// numbers, for `capsift encode`. Every failure is the complete message that
// ends the command, naming the input line: "line 3: missing field 'x'".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "capsift/ticks.hpp"
#include "ndjson/json.hpp"

namespace capsift::cli {

using FieldError = std::string;

// The first member named `key` of `object`. Missing, or `object` not an
// object: "line N: missing field '<key>'".
std::expected<const JsonValue*, FieldError> require_field(const JsonValue& object,
                                                          std::string_view key, std::uint64_t line);

// The member as a number clamped to the type's range, then truncated toward
// zero (300 gives 255, -5 gives 0, 3.7 gives 3, NaN gives 0). Missing: as
// require_field; not a number: "line N: field '<key>' is not a number".
std::expected<std::uint8_t, FieldError> require_u8(const JsonValue& object, std::string_view key,
                                                   std::uint64_t line);
std::expected<std::uint16_t, FieldError> require_u16(const JsonValue& object, std::string_view key,
                                                     std::uint64_t line);

// The display set's PTS in 90 kHz ticks: "pts" when present (it must be a
// number), else "pts_ms" times 90 rounded to the nearest tick, halves away
// from zero. Messages: "'pts' is not a number", "missing 'pts' or 'pts_ms'",
// "'pts_ms' is not a number".
std::expected<std::uint64_t, FieldError> record_pts(const JsonValue& record, std::uint64_t line);

// "line N: " in front of `message`.
std::string at_line(std::uint64_t line, std::string_view message);

}  // namespace capsift::cli
