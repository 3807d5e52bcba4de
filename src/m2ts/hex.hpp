// The hex spelling of a byte in the transport-stream parsers' messages.
#pragma once

#include <cstdint>
#include <string>

namespace capsift::m2ts {

// "0x" and two upper-case hex digits, e.g. "0x4A".
inline std::string hex_byte(std::uint8_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace capsift::m2ts
