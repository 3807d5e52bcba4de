// Pieces of the NDJSON lines that `capsift stream` prints. Every function
// appends to one line buffer that the caller reuses for every line, so that
// once the buffer has grown to the largest line nothing is allocated per
// line. Numbers are plain decimal; there is no whitespace inside a line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace capsift::cli {

// Key texts for write_base64_field: each carries its own punctuation up to
// the opening quote of the value.
inline constexpr std::string_view kBitmapKey = ",\"bitmap\":\"";
inline constexpr std::string_view kPayloadKey = ",\"payload\":\"";
// For a composition that cannot be read: an object holding only its payload
// (the caller closes the brace).
inline constexpr std::string_view kCompositionPayloadKey = "\"composition\":{\"payload\":\"";

// Appends null when `text` is absent, otherwise the text in double quotes
// with exactly five characters escaped: backslash, double quote, LF (\n),
// CR (\r) and tab (\t). Other control characters and non-ASCII bytes are
// written as they are; the encoder's reader takes them back unchanged.
void json_string_or_null(std::string& line, std::optional<std::string_view> text);

// Appends `text` as a JSON string that any JSON reader takes: quote,
// backslash and every control character escaped (\n, \r, \t, \b, \f or
// \u00XX), and bytes that are not UTF-8 (a Linux file name may hold any)
// replaced by U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// Appends `key` unchanged, the base64 of `bytes`, then the closing quote.
void write_base64_field(std::string& line, std::string_view key,
                        std::span<const std::uint8_t> bytes);

// Appends `value` in decimal.
void append_uint(std::string& line, std::uint64_t value);

// Appends a 90 kHz tick count as milliseconds with exactly four decimals:
// 90000 gives 1000.0000, 45 gives 0.5000, 1 gives 0.0111.
void append_pts_ms(std::string& line, std::uint64_t pts);

// Appends milliseconds in fixed notation with exactly four decimals.
void append_ms(std::string& line, double ms);

// Appends true, false or null.
void append_bool_or_null(std::string& line, std::optional<bool> value);

// Appends the number in decimal, or null.
void append_uint_or_null(std::string& line, std::optional<std::uint64_t> value);

}  // namespace capsift::cli
