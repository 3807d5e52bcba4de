// One Tesseract engine, reading grey pictures of subtitle text.
//
// Subtitles are short blocks of lines: the engine reads each picture as a
// single block (page segmentation mode 6), with the LSTM recogniser alone,
// and does not try the picture inverted as well (it is dark on white by
// construction). An engine is used by one thread at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "capsift/error.hpp"
#include "ink_image.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace capsift::ocr {

class Recogniser {
 public:
  static Result<Recogniser> open(const std::filesystem::path& models, const std::string& languages);
  Recogniser(Recogniser&&) noexcept;
  Recogniser& operator=(Recogniser&&) noexcept;
  ~Recogniser();

  // The text of `image`: its lines, each trimmed, empty ones left out,
  // joined by '\n'.
  std::string read(const GreyImage& image);

 private:
  Recogniser() = default;
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

// Tesseract's lines as a cue's: each line trimmed of blanks, empty lines
// dropped, and a vertical bar read as the capital I it stands for.
std::string tidy_text(std::string_view raw);

}  // namespace capsift::ocr
