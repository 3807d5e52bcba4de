// Image pixels to a PGS palette: at most 255 entries (ids 0 to 254; id 255
// is left free, as Blu-ray authoring keeps it for a transparent entry) and
// one entry id per pixel.
//
// An image of at most 255 distinct RGBA colours is kept exactly: each
// colour gets an entry whose YCbCr value converts back (palette_rgba,
// decode.hpp) to the same RGBA, found by searching the neighbourhood of the
// value the inverse matrix gives. This holds for every colour that a
// palette produced, which is all that `capsift export` writes. Any other
// image is reduced by median cut: the colours are split, heaviest range
// first, at their pixel-weighted median until there are 255 groups, and each
// group is drawn in its weighted mean colour.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "capsift/decode.hpp"
#include "capsift/payload.hpp"

namespace capsift::cli {

inline constexpr std::size_t kMaxImportColors = 255;

struct QuantisedPixels {
  PdsData palette;                // id 0, version 0
  std::vector<std::uint8_t> ids;  // one per pixel, in the order given
};

QuantisedPixels quantise(std::span<const Rgba> pixels, ColorMatrix matrix);

// The palette entry (Y, Cr, Cb, alpha) whose colour under `matrix` is
// `colour`, or the nearest one when none is exact.
PaletteEntry entry_for(Rgba colour, ColorMatrix matrix);

}  // namespace capsift::cli
