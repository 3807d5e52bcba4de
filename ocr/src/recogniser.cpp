#include "recogniser.hpp"

#include <tesseract/baseapi.h>

#include <memory>
#include <mutex>

namespace capsift::ocr {

namespace {

// Tesseract writes its messages (a model it cannot load takes nine lines)
// through one function that sends them to the file its global variable
// debug_file names, standard error when it is empty. A command's standard
// error carries only its own lines, so the variable names /dev/null before
// the first engine loads: given to Init, it would be set only after the
// models are read, too late for what loading them says. It is set once, on
// an engine of its own, as the variable is shared by every engine and
// thread.
void quieten_engines() {
  static std::once_flag once;
  std::call_once(once, [] {
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");
  });
}

}  // namespace

Result<Recogniser> Recogniser::open(const std::filesystem::path& models,
                                    const std::string& languages) {
  quieten_engines();
  Recogniser r;
  r.api_ = std::make_unique<tesseract::TessBaseAPI>();
  const std::string path = models.string();
  if (r.api_->Init(path.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    return fail(
        PgsError::ocr_error("cannot load the Tesseract models for " + languages + " from " + path));
  }
  r.api_->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  r.api_->SetVariable("tessedit_do_invert", "0");
  return r;
}

Recogniser::Recogniser(Recogniser&&) noexcept = default;
Recogniser& Recogniser::operator=(Recogniser&&) noexcept = default;
Recogniser::~Recogniser() {
  if (api_) api_->End();
}

std::string tidy_text(std::string_view raw) {
  std::string text;
  while (!raw.empty()) {
    const std::size_t end = std::min(raw.find('\n'), raw.size());
    std::string_view line = raw.substr(0, end);
    raw.remove_prefix(std::min(end + 1, raw.size()));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (line.empty()) continue;
    if (!text.empty()) text += '\n';
    // Subtitles do not use the vertical bar; in bold type it is the
    // engine's reading of a capital I standing alone ("| waited").
    for (char c : line) text += c == '|' ? 'I' : c;
  }
  return text;
}

std::string Recogniser::read(const GreyImage& image) {
  if (image.width <= 0 || image.height <= 0) return {};
  api_->SetImage(image.pixels.data(), image.width, image.height, 1, image.width);
  // Subtitle text is set at screen resolution; 300 dpi keeps Tesseract's
  // size heuristics where its models were trained.
  api_->SetSourceResolution(300);
  std::unique_ptr<char[]> raw(api_->GetUTF8Text());
  api_->Clear();
  return raw ? tidy_text(raw.get()) : std::string();
}

}  // namespace capsift::ocr
