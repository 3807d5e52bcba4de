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

// One recogniser. An engine is used by one thread at a time; a pool's
// workers each load their own.
class CAPSIFT_API TextEngine {
 public:
  virtual ~TextEngine() = default;
  // The text of `image`: its lines, each trimmed, empty ones left out,
  // joined by '\n'; empty when it holds no text.
  virtual std::string read(const GreyImage& image) = 0;
};

// Loads an engine for `languages` (Tesseract's form: "eng", "eng+deu") with
// the models in `models` (empty: where the engine finds them). An error
// here (a model missing or unusable) ends the reading that asked for it.
using TextEngineLoader = std::function<OcrResult<std::unique_ptr<TextEngine>>(
    const std::filesystem::path& models, const std::string& languages)>;

}  // namespace capsift::ocr
