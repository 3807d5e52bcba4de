// The engine that reads the text of subtitle pictures: the one seam between
// the cue logic (which pictures to read, and how their texts become timed
// cues) and a recogniser. Tesseract is one engine (load_tesseract in
// capsift/ocr.hpp); a test, or a program with a recogniser of its own,
// gives an EnginePool another loader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capsift/export.hpp"
#include "capsift/ocr_error.hpp"

namespace capsift::ocr {

// A picture of subtitle text as an engine is given it: grey, text dark on a
// white page whatever colours the subtitle uses, framed by a white margin.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row-major, 0 black .. 255 white
};

// A word as an engine read it: its text, how sure the engine is of it
// (0 to 100), and its box in the picture's pixels, [left, right) x
// [top, bottom).
struct EngineWord {
  std::string text;
  float confidence = 100.0f;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const EngineWord&, const EngineWord&) = default;
};

// What an engine read in a picture.
struct EngineText {
  // Its lines, each trimmed, empty ones left out, joined by '\n'; empty when
  // the picture holds no text.
  std::string text;
  // The words of each line of `text`, one entry per line in the same order.
  // An engine that gives no words (or not one entry per line) leaves it
  // empty: the cue then has no word boxes and full confidence.
  std::vector<std::vector<EngineWord>> lines;
};

// One recogniser. An engine is used by one thread at a time; a pool's
// workers each load their own.
class CAPSIFT_API TextEngine {
 public:
  virtual ~TextEngine() = default;
  virtual EngineText read(const GreyImage& image) = 0;
};

// Loads an engine for `languages` (Tesseract's form: "eng", "eng+deu") with
// the models in `models` (empty: where the engine finds them). An error
// here (a model missing or unusable) ends the reading that asked for it.
using TextEngineLoader = std::function<OcrResult<std::unique_ptr<TextEngine>>(
    const std::filesystem::path& models, const std::string& languages)>;

}  // namespace capsift::ocr
