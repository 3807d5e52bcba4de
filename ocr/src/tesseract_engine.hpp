// Tesseract as a TextEngine, reading grey pictures of subtitle text.
//
// Subtitles are short blocks of lines: the engine reads each picture as a
// single block (page segmentation mode 6), with the LSTM recogniser alone,
// and does not try the picture inverted as well (it is dark on white by
// construction).
#pragma once

#include <string>
#include <string_view>

namespace capsift::ocr {

// Tesseract's lines as a cue's: each line trimmed of blanks, empty lines
// dropped (text_fixes.hpp reads a vertical bar as the capital I).
std::string tidy_text(std::string_view raw);

}  // namespace capsift::ocr
