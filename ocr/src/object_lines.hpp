// One object's picture read into cue lines.
//
// The object's ink is rendered as the engine reads it best (ink_image.hpp)
// and cut into lines of ink (rows with ink, apart by blank rows). Each
// line's slant is measured (slant.hpp); a slanted line is sheared upright
// before the picture goes to the engine, which reads upright type better.
// The engine's lines are matched to the lines of ink by where their words
// sit; a line is italic where its ink was slanted, and a word of it that
// leans otherwise than the line (its own residual slant, measured in the
// upright picture, past the threshold) starts a span of its own. Each
// line's colour is its fill's (the palette entry its strongest ink uses
// most).
#pragma once

#include <vector>

#include "capsift/ocr.hpp"
#include "capsift/text_engine.hpp"
#include "ink_image.hpp"
#include "screen_events.hpp"
#include "slant.hpp"

namespace capsift::ocr {

// The buffers a worker reuses from one picture to the next.
struct ObjectScratch {
  GreyImage image;
  SlantScratch slant;
  std::vector<InkBand> bands;
  std::vector<float> slants;  // one per band
};

// The lines of `placed` in `palette`, read by `engine`, in a frame
// `video_height` high (for the palette's colour matrix).
std::vector<CueLine> read_object(TextEngine& engine, const PlacedObject& placed,
                                 const PdsData& palette, int video_height, ObjectScratch& scratch);

}  // namespace capsift::ocr
