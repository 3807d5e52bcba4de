#include "ndjson/base64.hpp"

#include <array>
#include <cstring>

#include "ndjson/char_code.hpp"

namespace capsift::cli {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value: one lookup per half group.
constexpr auto kPairs = [] {
  std::array<char, 2 * 4096> t{};
  for (std::size_t v = 0; v < 4096; ++v) {
    t[2 * v] = kAlphabet[v >> 6];
    t[2 * v + 1] = kAlphabet[v & 0x3F];
  }
  return t;
}();

constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

// 6-bit value of every byte, or one of the two markers.
constexpr auto kValues = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  t['='] = kPad;
  return t;
}();

// The fast path's tables: for each position in a group of four, the bits a
// character contributes to the three output bytes, already in place (byte 0
// in bits 0-7, byte 1 in bits 8-15, byte 2 in bits 16-23), so a group is four
// lookups ORed together. A character outside the alphabet, "=" included,
// sets bit 24 instead, so one test tells whether the group is plain.
constexpr std::uint32_t kNotPlain = 1u << 24;

constexpr std::array<std::uint32_t, 256> position_table(int position) {
  std::array<std::uint32_t, 256> t{};
  for (std::size_t ch = 0; ch < 256; ++ch) {
    const std::uint32_t v = kValues[ch];
    if (v >= 64) {
      t[ch] = kNotPlain;
      continue;
    }
    switch (position) {
      case 0:
        t[ch] = v << 2;
        break;
      case 1:
        t[ch] = (v >> 4) | ((v & 0x0F) << 12);
        break;
      case 2:
        t[ch] = ((v >> 2) << 8) | ((v & 0x03) << 22);
        break;
      default:
        t[ch] = v << 16;
        break;
    }
  }
  return t;
}

constexpr auto kPos0 = position_table(0);
constexpr auto kPos1 = position_table(1);
constexpr auto kPos2 = position_table(2);
constexpr auto kPos3 = position_table(3);

}  // namespace

void base64_encode_to(char* out, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 3; n -= 3, p += 3, out += 4) {
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    std::memcpy(out, &kPairs[2 * (v >> 12)], 2);
    std::memcpy(out + 2, &kPairs[2 * (v & 0xFFF)], 2);
  }
  if (n == 1) {
    out[0] = kAlphabet[p[0] >> 2];
    out[1] = kAlphabet[(p[0] & 0x03) << 4];
    out[2] = '=';
    out[3] = '=';
  } else if (n == 2) {
    out[0] = kAlphabet[p[0] >> 2];
    out[1] = kAlphabet[((p[0] & 0x03) << 4) | (p[1] >> 4)];
    out[2] = kAlphabet[(p[1] & 0x0F) << 2];
    out[3] = '=';
  }
}

void base64_encode_append(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t old = out.size();
  const std::size_t size = old + base64_encoded_size(bytes.size());
  // The callback's size argument is not used: libstdc++ 12 passes the grown
  // capacity there rather than the size asked for.
  out.resize_and_overwrite(size, [&](char* s, std::size_t) {
    base64_encode_to(s + old, bytes);
    return size;
  });
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  // At most three bytes per four characters, plus two for a short last group.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::uint8_t* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();

  // Groups are counted over the text with every "=" removed, so a pad in the
  // middle shifts the grouping; `held` carries a group across such a shift.
  std::uint32_t group[4] = {};
  std::size_t held = 0;
  while (p != end) {
    if (held == 0) {
      while (end - p >= 4) {
        const std::uint32_t w = kPos0[p[0]] | kPos1[p[1]] | kPos2[p[2]] | kPos3[p[3]];
        if ((w & kNotPlain) != 0) break;
        o[0] = static_cast<std::uint8_t>(w);
        o[1] = static_cast<std::uint8_t>(w >> 8);
        o[2] = static_cast<std::uint8_t>(w >> 16);
        o += 3;
        p += 4;
      }
      if (p == end) break;
    }
    const std::uint8_t v = kValues[*p];
    if (v == kInvalid) {
      std::string message = "invalid base64 character: '";
      append_char_of_code(message, *p);
      message += '\'';
      return std::unexpected(std::move(message));
    }
    ++p;
    if (v == kPad) continue;
    group[held++] = v;
    if (held == 4) {
      const std::uint32_t w = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
      o[0] = static_cast<std::uint8_t>(w >> 16);
      o[1] = static_cast<std::uint8_t>(w >> 8);
      o[2] = static_cast<std::uint8_t>(w);
      o += 3;
      held = 0;
    }
  }
  // A short last group: one or two characters give one byte, three give two.
  if (held >= 1) {
    const std::uint32_t b = held >= 2 ? group[1] : 0;
    *o++ = static_cast<std::uint8_t>((group[0] << 2) | (b >> 4));
  }
  if (held == 3) *o++ = static_cast<std::uint8_t>(((group[1] & 0x0F) << 4) | (group[2] >> 2));
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace capsift::cli
