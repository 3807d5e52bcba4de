// The PGS run-length code for object bitmaps.
//
// A bitmap is width x height palette entry ids, one byte per pixel, row-major.
// The coded form, row by row:
//
//   CC (CC != 0)                    one pixel of colour CC
//   00 00                           end of line
//   00 00LLLLLL                     L (1..63) pixels of colour 0
//   00 01LLLLLL LLLLLLLL            L (14 bits) pixels of colour 0
//   00 10LLLLLL CC                  L (6 bits) pixels of colour CC
//   00 11LLLLLL LLLLLLLL CC         L (14 bits) pixels of colour CC
//
// Colour 0 (the usual transparent entry) can only be coded through the 00
// escape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capsift/export.hpp"
#include "capsift/limits.hpp"

namespace capsift {

// Decodes `coded` into exactly width x height pixels.
//
// Never reads past `coded` and never writes past width x height; the output
// is allocated once. An end of line pads the current line with colour 0 up
// to `width` pixels (a line already that long is left as it is), runs are
// cut at the end of the output, input left over once the output is full is
// ignored, and output the input does not reach is colour 0.
//
// Yields an empty vector when width x height is 0, and nothing when a run
// code is cut short by the end of `coded` or width x height exceeds
// kMaxObjectPixels.
CAPSIFT_API std::optional<std::vector<std::uint8_t>> decode_rle(std::span<const std::uint8_t> coded,
                                                                std::uint16_t width,
                                                                std::uint16_t height);

// decode_rle into `out`, reusing its storage: `out` becomes the width x
// height pixels, or is left in an unspecified state when this returns false
// (where decode_rle gives nothing).
CAPSIFT_API bool decode_rle_into(std::span<const std::uint8_t> coded, std::uint16_t width,
                                 std::uint16_t height, std::vector<std::uint8_t>& out);

// Codes `pixels` row by row: every row is cut into maximal runs (a run never
// continues into the next row), each run is coded in pieces of at most
// 16 383 pixels using the shortest form, and every row, the last included,
// ends with 00 00. decode_rle of the result gives `pixels` back.
//
// Yields nothing when pixels.size() is not width x height, and an empty
// vector (no end-of-line codes) when it is 0.
CAPSIFT_API std::optional<std::vector<std::uint8_t>> encode_rle(
    std::span<const std::uint8_t> pixels, std::uint16_t width, std::uint16_t height);

}  // namespace capsift
