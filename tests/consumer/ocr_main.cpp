// Uses the installed capsift::ocr without reading a picture, so that no
// Tesseract model is needed: prints the library's version, the model names
// of a few container languages and a cue as SubRip.
//
//   capsift_ocr_consumer
#include <iostream>
#include <string>

#include "capsift/cue_text.hpp"
#include "capsift/ocr.hpp"
#include "capsift/version.hpp"

int main() {
  namespace ocr = capsift::ocr;
  std::cout << "capsift " << capsift::version() << '\n';
  for (const char* code : {"en", "ger", "pt-BR", "zh-TW"}) {
    std::cout << code << ' ' << ocr::tesseract_language(code) << '\n';
  }
  std::string srt;
  ocr::append_cue(ocr::CueFormat::Srt, 1, {1000.0, 2500.0, "Hello"}, srt);
  std::cout << srt;
  return 0;
}
