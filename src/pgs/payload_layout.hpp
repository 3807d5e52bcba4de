// The fixed sizes in the PCS, WDS and PDS payloads (capsift/payload.hpp
// draws the whole layout): what the payload reader and the stream checker
// both measure payloads by.
#pragma once

#include <cstddef>

namespace capsift::pgs {

inline constexpr std::size_t kPcsHeaderSize = 11;         // up to the object count
inline constexpr std::size_t kCompositionObjectSize = 8;  // without its crop
inline constexpr std::size_t kCropSize = 8;               // x, y, width, height
inline constexpr std::size_t kWindowSize = 9;             // id, x, y, width, height
inline constexpr std::size_t kPdsHeaderSize = 2;          // id, version
inline constexpr std::size_t kPaletteEntrySize = 5;       // id, Y, Cr, Cb, alpha

}  // namespace capsift::pgs
