// Text from PGS subtitles: the objects a track shows, read by Tesseract and
// timed by the display sets that show and clear them.
//
// No picture is rendered: each object's palette ids are turned straight
// into a grey image with the text dark on white (whatever the palette's
// colours: light text with a dark outline, dark text with a light one, a
// box behind the text), cropped as the composition crops it, enlarged
// where the glyphs are small, and read by one Tesseract engine per worker
// thread while the track is still being extracted.
//
//   capsift::ocr::OcrOptions options;
//   options.languages = capsift::ocr::tesseract_language(track.language);
//   auto reader = capsift::ocr::CueReader::open(options, [&](capsift::ocr::Cue&& cue) {
//     return write(cue);  // in time order, on the thread that calls push()
//   });
//   if (!reader) return reader.error();
//   for (each display set of the track) if (auto r = reader->push(set); !r) return r;
//   return reader->finish();
//
// Cues: a cue starts at the display set that shows its text and ends at the
// one that clears or replaces it. A display set that only changes the
// palette (a fade) does not end a cue, and consecutive display sets that
// show the same text (acquisition points) make one cue.
//
// This is the capsift::ocr library, apart from capsift::capsift so that the
// core library needs no more than zlib and libdeflate.
//
// Debian's Tesseract is built with OpenMP and reads each line on ten
// threads; with one engine per core that oversubscribes the machine about
// threefold. Start a program that uses this library with OMP_THREAD_LIMIT=1
// in its environment (the OpenMP runtime reads it when it is loaded, so
// setting it later has no effect); the capsift command does so itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/options.hpp"
#include "capsift/ticks.hpp"

namespace capsift::ocr {

struct Cue {
  double start_ms = 0.0;  // the showing display set's time, as DisplaySet::pts_ms
  double end_ms = 0.0;    // the clearing or replacing display set's time
  std::string text;       // UTF-8 lines joined by '\n', objects top to bottom
  friend bool operator==(const Cue&, const Cue&) = default;
};

// Tesseract's name for the models of a language as containers give it
// (ISO 639-1, ISO 639-2 bibliographic or terminology, or a BCP 47 tag):
// "en" -> "eng", "ger" -> "deu", "pt-BR" -> "por", "zh" -> "chi_sim".
// English for a track without a language or with "und"; a code with no
// known name is passed on lower-cased, and Tesseract then says whether it
// has models for it.
std::string tesseract_language(std::optional<std::string_view> code);

// The folder that holds the models of every language in `languages`
// (Tesseract's form: "eng", "eng+deu"): $TESSDATA_PREFIX when set, else the
// folders Debian's packages install into. A missing model is an error that
// names the package that provides it (tesseract-ocr-<language>).
Result<std::filesystem::path> find_models(std::string_view languages);

struct OcrOptions {
  std::string languages = "eng";  // Tesseract's form, "+" between several
  unsigned workers = 0;           // engines at work at once; 0: one per core
  std::filesystem::path models;   // empty: find_models(languages)
};

// Receives the cues in time order. An error it returns ends the reading.
using CueSink = std::function<Result<void>(Cue&& cue)>;

// One track's display sets in, its cues out.
class CueReader {
 public:
  // Finds the models and starts the workers; each loads its engine before
  // it takes its first picture.
  static Result<CueReader> open(const OcrOptions& options, CueSink sink);

  CueReader(CueReader&&) noexcept;
  CueReader& operator=(CueReader&&) noexcept;
  // Stops the workers; cues not yet handed over are dropped.
  ~CueReader();

  // The track's next display set, in stream order. Hands the sink every cue
  // that is complete by now. Waits while the workers have as many pictures
  // queued as they can use, so memory stays bounded however long the track.
  Result<void> push(const DisplaySet& set);

  // The end of the track: hands over the remaining cues. A subtitle still
  // on screen at the end gets kOpenCueMs.
  Result<void> finish();

  static constexpr double kOpenCueMs = kOpenEventMs;

 private:
  struct State;
  explicit CueReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The one-call form: the cues of one track of a file, extracted with
// `extract` (its track list is replaced by `track_id`).
Result<std::vector<Cue>> recognise_track(const std::filesystem::path& path, std::uint32_t track_id,
                                         const OcrOptions& options, ExtractOptions extract = {});

}  // namespace capsift::ocr
