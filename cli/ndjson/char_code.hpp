// Messages about a bad input byte show it as the character with that code
// point: ASCII as itself, 0x80-0xFF as the Latin-1 character, written in
// UTF-8 so that the message itself stays valid text.
#pragma once

#include <string>

namespace capsift::cli {

inline void append_char_of_code(std::string& out, unsigned char byte) {
  if (byte < 0x80) {
    out.push_back(static_cast<char>(byte));
  } else {
    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
  }
}

}  // namespace capsift::cli
