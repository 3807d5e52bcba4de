#include "tesseract_engine.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "capsift/ocr.hpp"
#include "model_file.hpp"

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

class TesseractEngine final : public TextEngine {
 public:
  explicit TesseractEngine(std::unique_ptr<tesseract::TessBaseAPI> api) : api_(std::move(api)) {}
  TesseractEngine(const TesseractEngine&) = delete;
  TesseractEngine& operator=(const TesseractEngine&) = delete;
  ~TesseractEngine() override { api_->End(); }

  EngineText read(const GreyImage& image) override {
    if (image.width <= 0 || image.height <= 0) return {};
    api_->SetImage(image.pixels.data(), image.width, image.height, 1, image.width);
    // Subtitle text is set at screen resolution; 300 dpi keeps Tesseract's
    // size heuristics where its models were trained.
    api_->SetSourceResolution(300);
    std::unique_ptr<char[]> raw(api_->GetUTF8Text());
    EngineText out;
    if (raw) out.text = tidy_text(raw.get());
    out.lines = words();
    api_->Clear();
    // The words' lines must be the text's lines, or none are given.
    const auto text_lines = static_cast<std::size_t>(std::ranges::count(out.text, '\n')) + 1;
    if (out.text.empty() || out.lines.size() != text_lines) out.lines.clear();
    return out;
  }

 private:
  // The words of the recognised picture, by line, lines without a word
  // left out as tidy_text leaves out empty lines.
  std::vector<std::vector<EngineWord>> words() {
    std::vector<std::vector<EngineWord>> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (!it) return lines;
    bool new_line = true;
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) new_line = true;
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
      if (!text || text[0] == 0) continue;
      EngineWord word;
      word.text = text.get();
      word.confidence = it->Confidence(tesseract::RIL_WORD);
      it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom);
      if (new_line) lines.emplace_back();
      new_line = false;
      lines.back().push_back(std::move(word));
    } while (it->Next(tesseract::RIL_WORD));
    return lines;
  }

  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace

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
    text += line;
  }
  return text;
}

OcrResult<std::unique_ptr<TextEngine>> load_tesseract(const std::filesystem::path& models,
                                                      const std::string& languages) {
  std::filesystem::path folder = models;
  if (folder.empty()) {
    auto found = find_models(languages);
    if (!found) return fail(std::move(found.error()));
    folder = std::move(*found);
  } else if (auto r = check_models(folder, languages); !r) {
    return fail(std::move(r.error()));
  }
  quieten_engines();
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  const std::string path = folder.string();
  if (api->Init(path.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    return fail(OcrError::recognition("cannot load the Tesseract models for " + languages +
                                      " from " + path));
  }
  api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  api->SetVariable("tessedit_do_invert", "0");
  return std::make_unique<TesseractEngine>(std::move(api));
}

}  // namespace capsift::ocr
