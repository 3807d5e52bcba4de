#include "recogniser.hpp"

#include <tesseract/baseapi.h>

#include <memory>
#include <vector>

namespace capsift::ocr {

Result<Recogniser> Recogniser::open(const std::filesystem::path& models,
                                    const std::string& languages) {
  Recogniser r;
  r.api_ = std::make_unique<tesseract::TessBaseAPI>();
  // Tesseract writes its warnings to standard error unless told otherwise;
  // a command's standard error carries only its own lines.
  std::vector<std::string> names = {"debug_file"};
  std::vector<std::string> values = {"/dev/null"};
  const std::string path = models.string();
  if (r.api_->Init(path.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                   &values, false) != 0) {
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
