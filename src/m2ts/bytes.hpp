// Small big-endian readers and the hex spelling used in messages, shared by
// the transport-stream parsers. The readers do not check bounds: callers
// compare offsets with the view's size first, as each format's rules say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace capsift::m2ts {

constexpr std::uint16_t be16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

constexpr std::uint32_t be32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

// "0x" and two upper-case hex digits, e.g. "0x4A".
inline std::string hex_byte(std::uint8_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace capsift::m2ts
