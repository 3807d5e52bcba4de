// Small helpers for the 13-byte headed segment framing shared by the .sup
// reader, its seek and its counter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "capsift/error.hpp"
#include "capsift/segment.hpp"

namespace capsift::sup {

using Header = std::span<const std::uint8_t, kPgsHeaderSize>;

// The PTS is big-endian in bytes 2 to 5, so bytes 00 01 5F 90 give 90000 ticks, which is 1000 ms
// at 90 kHz.
inline std::uint32_t header_pts(Header h) {
  return (std::uint32_t{h[2]} << 24) | (std::uint32_t{h[3]} << 16) | (std::uint32_t{h[4]} << 8) |
         h[5];
}
inline std::uint32_t header_dts(Header h) {
  return (std::uint32_t{h[6]} << 24) | (std::uint32_t{h[7]} << 16) | (std::uint32_t{h[8]} << 8) |
         h[9];
}
// Bytes 11 and 12 hold the payload size big-endian, so a payload is at most 65535 bytes; byte 10
// between them is the type code.
inline std::uint16_t header_size(Header h) {
  return static_cast<std::uint16_t>((h[11] << 8) | h[12]);
}
inline bool has_magic(Header h) {
  return h[0] == 0x50 && h[1] == 0x47;
}

// snprintf truncates to the 48-byte buffer, which fits this message.
inline PgsError bad_magic(Header h) {
  char text[48];
  std::snprintf(text, sizeof text, "expected PG magic (0x5047), got 0x%02X%02X", h[0], h[1]);
  return PgsError::invalid_pgs(text);
}

inline PgsError unknown_type(std::uint8_t code) {
  char text[32];
  std::snprintf(text, sizeof text, "unknown segment type 0x%02X", code);
  return PgsError::invalid_pgs(text);
}

}  // namespace capsift::sup
