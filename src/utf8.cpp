/*
 * Checks and cleans UTF-8 byte spans under the same well-formedness rules: utf8_lossy copies valid
 * sequences and puts U+FFFD in place of each bad one, while utf8_error names the first bad or
 * cut-off sequence with its starting index, or returns nothing when all bytes are valid.
 */
#include "capsift/utf8.hpp"

namespace capsift {

std::string utf8_lossy(std::span<const std::uint8_t> b) {
  constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
  std::string out;
  std::size_t i = 0;
  while (i < b.size()) {
    const std::uint8_t lead = b[i];
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t need = 0;
    // Bounds for the first continuation byte only; the loop resets them so later ones must lie in
    // 0x80..0xBF.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      // E0 and F0 raise the floor to reject overlong forms; ED and F4 lower the ceiling to reject
      // surrogates and values above U+10FFFF.
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    std::size_t len = 1;
    // A bad lead leaves need at 0, so one byte is consumed and replaced; a broken sequence is
    // replaced once, e.g. E2 82 41 gives U+FFFD then 'A'.
    while (need > 0 && len <= need && i + len < b.size() && b[i + len] >= lo && b[i + len] <= hi) {
      lo = 0x80;
      hi = 0xBF;
      ++len;
    }
    if (need > 0 && len == need + 1) {
      out.append(reinterpret_cast<const char*>(&b[i]), len);
    } else {
      out.append(kReplacementCharacter);
    }
    i += len;
  }
  return out;
}

std::optional<std::string> utf8_error(std::span<const std::uint8_t> b) {
  std::size_t i = 0;
  const std::size_t n = b.size();
  const auto invalid = [&](std::size_t len) {
    return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " +
           std::to_string(i);
  };
  const auto incomplete = [&] {
    return "incomplete utf-8 byte sequence from index " + std::to_string(i);
  };
  while (i < n) {
    const std::uint8_t c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t width;
    if (c >= 0xC2 && c <= 0xDF)
      width = 2;
    else if (c >= 0xE0 && c <= 0xEF)
      width = 3;
    else if (c >= 0xF0 && c <= 0xF4)
      width = 4;
    else
      return invalid(1);
    // Each continuation byte is checked in turn; the first that is wrong
    // ends the sequence, whose valid prefix is its length.
    for (std::size_t k = 1; k < width; ++k) {
      // Running out of input mid-sequence is reported as incomplete, not invalid.
      if (i + k >= n) return incomplete();
      const std::uint8_t d = b[i + k];
      std::uint8_t lo = 0x80, hi = 0xBF;
      if (k == 1) {
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      }
      if (d < lo || d > hi) return invalid(k);
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace capsift
