// Standard base64 (RFC 4648 alphabet A-Z a-z 0-9 + /, "=" padding, no line
// breaks), as carried by the "bitmap" and "payload" strings of the NDJSON
// records.
//
// Both directions work on whole groups through lookup tables and write
// straight into the destination's memory: bitmaps run to gigabytes over a
// feature film, so nothing here goes a character at a time through a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace capsift::cli {

// Characters needed for `n` bytes: four per started group of three.
inline constexpr std::size_t base64_encoded_size(std::size_t n) {
  return (n + 2) / 3 * 4;
}

// Writes the padded base64 of `bytes` to `out`, which must have room for
// base64_encoded_size(bytes.size()) characters.
void base64_encode_to(char* out, std::span<const std::uint8_t> bytes);

// Appends the padded base64 of `bytes` to `out`.
void base64_encode_append(std::string& out, std::span<const std::uint8_t> bytes);

// Decodes `text`. Lenient in the way the encoder's input has always been
// read: every "=" is dropped wherever it stands, and a short last group of
// one to three characters still gives its bytes (one character gives one
// byte, as if followed by "A"). Any other character outside the alphabet,
// whitespace included, fails with "invalid base64 character: 'c'".
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace capsift::cli
