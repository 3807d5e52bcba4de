// The 33-bit time stamps of PES headers (PTS and DTS), in 90 kHz ticks.
//
// Five bytes carry the 33 bits between marker bits:
//   b0: ---- xxx1   bits 32..30 in bits 3..1
//   b1: xxxx xxxx   bits 29..22
//   b2: xxxx xxx1   bits 21..15 in bits 7..1
//   b3: xxxx xxxx   bits 14..7
//   b4: xxxx xxx1   bits 6..0 in bits 7..1
// The marker bits and the prefix nibble of b0 are not checked: muxers get
// them wrong more often than the time itself.
#pragma once

#include <cstdint>
#include <span>

namespace capsift::m2ts {

constexpr std::uint64_t parse_timestamp(std::span<const std::uint8_t, 5> b) {
  const auto u = [](std::uint8_t byte) { return std::uint64_t{byte}; };
  return (((u(b[0]) >> 1) & 0x07) << 30) | (u(b[1]) << 22) | ((u(b[2]) >> 1) << 15) |
         (u(b[3]) << 7) | (u(b[4]) >> 1);
}

}  // namespace capsift::m2ts
