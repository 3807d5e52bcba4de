// An object's palette ids as the picture Tesseract reads best: grey, text
// dark on a white page, whatever colours the subtitle uses.
//
// The palette alone does not say which colour is the text: white text with
// a black outline and black text with a white outline are equally common,
// and a box behind the text may be any colour. The geometry does. The
// colour that meets the transparent part of the object (or its edge, when
// a box fills it) is the surround: the outline, or the box. The text's fill
// is the visible colour farthest from it. Each palette entry's ink is then
// how far its colour lies from the surround towards the fill (anti-aliased
// entries between the two get grey), weighed by its opacity. Without a
// colour distinct from the surround (text with no outline) the ink is the
// opacity alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capsift/payload.hpp"
#include "capsift/text_engine.hpp"

namespace capsift::ocr {

// Each palette entry's grey level for the pixels of `ids` inside `crop`.
struct InkTable {
  std::array<std::uint8_t, 256> grey{};
  bool any_ink = false;  // false when nothing in the region is visible
};

// `ids` holds width x height palette ids, row-major; `crop` (clipped to the
// object) limits the region looked at, the whole object without one.
InkTable ink_table(std::span<const std::uint8_t> ids, int width, int height,
                   const std::optional<CropRect>& crop, const PdsData& palette);

// The region of `ids` through `table` into `out` (its storage reused),
// enlarged `scale` times and framed by a white margin, as Tesseract needs
// some page around a block of text.
// `side` adds as many more white columns on the left and the right, room
// for the lines to be sheared upright.
void render_ink(std::span<const std::uint8_t> ids, int width, int height,
                const std::optional<CropRect>& crop, const InkTable& table, int scale,
                GreyImage& out, int side = 0);

// Lines of ink in a rendered picture: runs of rows with a pixel darker than
// mid grey, apart from each other by blank rows. A run less than a third as
// tall as the tallest (the accents over a line of small letters) joins the
// nearer of its neighbours.
struct InkBand {
  int top = 0;
  int bottom = 0;  // one past the last row
};
void ink_bands(const GreyImage& image, std::vector<InkBand>& out);

// The palette id the strongest ink (the text's fill) uses most in rows
// [from, to) of the region (counted from the region's top): of the ids
// within 32 grey levels of the darkest one present, the most used; 0 when
// nothing there is darker than mid grey.
std::uint8_t fill_id(std::span<const std::uint8_t> ids, int width, int height,
                     const std::optional<CropRect>& crop, const InkTable& table, int from, int to);

// The enlargement that gives the tallest line of text in the region at
// least kMinLineHeight rows: 1, 2 or 3, and no more than keeps the picture
// within kMaxInkPixels.
int ink_scale(std::span<const std::uint8_t> ids, int width, int height,
              const std::optional<CropRect>& crop, const InkTable& table);

// Lines shorter than this (ascender to descender, in rows) are enlarged:
// Tesseract's page layout loses dots, commas and accents on small glyphs.
// Lines taller than this are read as they are: the enlargement's smoothing
// joins an accent to its letter on glyphs of 32 to 40 rows ("très" ->
// "tres", "manhã" -> "manha" on outlined bold type at 36 to 43 pixels).
inline constexpr int kMinLineHeight = 32;
// The largest enlarged picture: a whole 1920x1080 frame enlarged twice.
// A bitmap striped into many short rows of ink must not make a worker hold
// a picture many times the size of the screen.
inline constexpr std::size_t kMaxInkPixels = std::size_t{3840} * 2160;
// The white frame around the text, in pixels of the enlarged picture.
inline constexpr int kInkMargin = 12;

}  // namespace capsift::ocr
