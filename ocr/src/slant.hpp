// Italics: the slant of a line of text, estimated from its ink, and the
// line sheared upright.
//
// Upright type has vertical stems; slanted type's stems lean right by
// s pixels per row (s = tan of the slant). Sheared back by the right s,
// the stems line up again, and the ink's column projection (the ink
// summed down each column) is at its sharpest: its sum of squares is
// largest, as the same ink falls into fewer, fuller columns. The estimate
// tries shears from kLeastSlant to kMostSlant in steps of kSlantStep and
// keeps the sharpest.
#pragma once

#include <cstdint>
#include <vector>

#include "capsift/text_engine.hpp"

namespace capsift::ocr {

inline constexpr float kLeastSlant = -0.1f;
inline constexpr float kMostSlant = 0.45f;
inline constexpr float kSlantStep = 0.025f;
// A slant of this or more is italic: about 6 degrees, half of a usual
// oblique font's 11 to 12, well clear of upright type's noise.
inline constexpr float kItalicSlant = 0.1f;

// Buffers the estimate reuses, one set per worker, so that it allocates
// nothing once they have grown.
struct SlantScratch {
  std::vector<std::uint32_t> columns;  // one projection per candidate shear
  std::vector<int> shifts;             // each candidate's shift of the current row
};

// A region of a picture: rows [top, bottom), columns [left, right).
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The slant of the ink (pixels darker than mid grey) in `box` of `image`;
// 0 when the box holds none, or when its ink is less than kLeastSlantWidth
// times as wide as the box is high: a word or two of a few letters (a
// speaker's name, "I:") has too few stems to tell upright from slanted.
float estimate_slant(const GreyImage& image, PixelBox box, SlantScratch& scratch);
inline constexpr int kLeastSlantWidth = 3;

// Shears rows [top, bottom) of `image` back by `slant` about their middle:
// a row d rows above it moves d x slant pixels left, one below it right,
// white filling what is uncovered. Ink pushed past the picture's edge is
// lost; the caller leaves room.
void shear_upright(GreyImage& image, int top, int bottom, float slant);

// How far (in pixels) shear_upright moves the outermost rows of a line
// `height` rows high at the largest slant: the room to leave each side.
int shear_room(int height);

}  // namespace capsift::ocr
