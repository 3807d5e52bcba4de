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
// core library needs no more than libdeflate.
//
// Several tracks read at once share one EnginePool, so that a file with
// forty tracks costs the engines of one, not forty times as many.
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
#include <utility>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/export.hpp"
#include "capsift/ocr_error.hpp"
#include "capsift/options.hpp"
#include "capsift/text_engine.hpp"
#include "capsift/ticks.hpp"

namespace capsift::ocr {

// A colour as the screen shows it, 8 bits a channel.
struct Rgb {
  std::uint8_t r = 255;
  std::uint8_t g = 255;
  std::uint8_t b = 255;
  friend auto operator<=>(const Rgb&, const Rgb&) = default;
};

// A run of a line's text in one slant. A line's spans, concatenated, are
// its text; a change of slant within a line (one word in italics) starts a
// new span.
struct CueSpan {
  std::string text;
  bool italic = false;
  friend bool operator==(const CueSpan&, const CueSpan&) = default;
};

// One line of a cue as the screen shows it.
struct CueLine {
  std::vector<CueSpan> spans;
  // The colour of the text's fill: that of the palette entry the line's
  // ink uses most (the outline and the anti-aliased edges aside).
  Rgb colour;
  // Whether `colour` is white or a light grey, as most subtitles are: a
  // writer marks only the lines that are not.
  bool plain = true;
  // The engine's confidence in the line's least sure word, 0 to 100.
  float confidence = 100.0f;
  friend bool operator==(const CueLine&, const CueLine&) = default;
};

// Where a cue sits on the screen: at the top for objects whose middle is in
// the top third of the video frame, else at the bottom (where players put
// a cue without a position).
enum class CuePlacement : std::uint8_t { Bottom, Top };

struct Cue {
  Cue() = default;
  // A cue of plain text, as a program that makes cues by hand gives it.
  Cue(double start, double end, std::string lines)
      : start_ms(start), end_ms(end), text(std::move(lines)) {}

  double start_ms = 0.0;  // the showing display set's time, as DisplaySet::pts_ms
  double end_ms = 0.0;    // the clearing or replacing display set's time
  // UTF-8 lines joined by '\n', in reading order (rows of objects top to
  // bottom, the objects of a row left to right); no markup, whatever the
  // lines' slant, colour or position.
  std::string text;
  // The same lines with their slant, colour and confidence. A cue made by
  // hand may leave them out: writers then use `text`.
  std::vector<CueLine> lines;
  CuePlacement placement = CuePlacement::Bottom;
  // The vertical extent of the cue's objects, in percent of the video
  // frame's height from its top (0 to 100): WebVTT's "line:" setting.
  double top_percent = 0.0;
  double bottom_percent = 100.0;
  // The engine's confidence in the cue's least sure word, 0 to 100; 100
  // when the engine gave no word confidences.
  float confidence = 100.0f;
  friend bool operator==(const Cue&, const Cue&) = default;
};

// The confidence below which a cue is worth a look: `capsift ocr` lists
// such cues (its --min-confidence sets another threshold).
inline constexpr float kLowConfidence = 60.0f;

// Tesseract's name for the models of a language as containers give it
// (ISO 639-1, ISO 639-2 bibliographic or terminology, or a BCP 47 tag):
// "en" -> "eng", "ger" -> "deu", "pt-BR" -> "por", "zh" -> "chi_sim".
// English for a track without a language or with "und"; a code with no
// known name is passed on lower-cased, and Tesseract then says whether it
// has models for it.
CAPSIFT_API std::string tesseract_language(std::optional<std::string_view> code);

// The folder that holds the models of every language in `languages`
// (Tesseract's form: "eng", "eng+deu"): $TESSDATA_PREFIX when set, else the
// folders Debian's packages install into. A missing model is an error that
// names the package that provides it (tesseract-ocr-<language>); a model
// file that is empty, truncated, not a model or larger than kMaxModelBytes
// is an error that names the file.
CAPSIFT_API OcrResult<std::filesystem::path> find_models(std::string_view languages);

// The largest model file the engine is given. Tesseract reads a model whole
// into memory, so its size is what the engine allocates. The models Debian
// installs are a few megabytes, the largest published ones (the _best LSTM
// models, and those with the legacy engine's data, for Chinese and
// Japanese) some tens of megabytes; a file ten times that is damaged or
// not a model, and is refused before the engine allocates for it.
inline constexpr std::uintmax_t kMaxModelBytes = std::uintmax_t{256} * 1024 * 1024;

// Tesseract as a TextEngine: the models of `languages` from `models`, or
// from find_models(languages) when it is empty, checked as find_models
// checks them before the engine is given them.
CAPSIFT_API OcrResult<std::unique_ptr<TextEngine>> load_tesseract(
    const std::filesystem::path& models, const std::string& languages);

struct OcrOptions {
  std::string languages = "eng";  // Tesseract's form, "+" between several
  unsigned workers = 0;           // engines at work at once; 0: one per core
  std::filesystem::path models;   // empty: find_models(languages)
  // Known confusions of the engine fixed by rule on each line ("IIs" ->
  // "Ils", a merged ellipsis, a vertical bar for I); the README lists the
  // rules. The word lists they need come from Debian's dictionaries when
  // installed.
  bool fixes = true;
};

// Receives the cues in time order. An error it returns ends the reading.
using CueSink = std::function<Result<void>(Cue&& cue)>;

// The engines that read the pictures of every CueReader opened with the
// pool: `workers` threads (its share of the thread budget,
// capsift/threads.hpp; 0: one per core), each loading an engine with
// `loader` (Tesseract's by default) for a track's languages the first time
// it reads a picture in them. The
// engines of a run number at most workers x languages, however many tracks
// are read. The pictures handed to the engines and not yet read (the
// objects' palette ids, width x height bytes each) are held to
// `picture_bytes` in all; a picture larger than that alone waits until
// nothing else is in flight. Copies share the one pool; its threads stop
// when the last copy and the last reader that uses it are gone.
class CAPSIFT_API EnginePool {
 public:
  // Sixteen full-screen (1920x1080) objects, or four of the largest a
  // display set can carry (4096x4096): enough to keep every worker busy,
  // small next to the engines themselves.
  static constexpr std::size_t kPictureBytesInFlight = std::size_t{32} * 1024 * 1024;

  explicit EnginePool(unsigned workers = 0, std::size_t picture_bytes = kPictureBytesInFlight,
                      TextEngineLoader loader = load_tesseract);

  unsigned workers() const;
  // The engines loaded so far, by all the workers.
  std::size_t engines() const;
  // The most bytes of pictures that were in flight at once so far.
  std::size_t peak_picture_bytes() const;

 private:
  friend class CueReader;
  struct State;
  std::shared_ptr<State> state_;
};

// One track's display sets in, its cues out.
class CAPSIFT_API CueReader {
 public:
  // Unless the pool has one already, loads an engine for options.languages
  // and options.models, so that models the engine cannot load (missing,
  // damaged) fail the open; the pictures are read by `pool`'s engines
  // (options.workers is not used).
  static OcrResult<CueReader> open(const OcrOptions& options, const EnginePool& pool, CueSink sink);
  // The same with a pool of its own, of options.workers Tesseract engines.
  static OcrResult<CueReader> open(const OcrOptions& options, CueSink sink);

  CueReader(CueReader&&) noexcept;
  CueReader& operator=(CueReader&&) noexcept;
  // Takes back the pictures not yet read; cues not yet handed over are
  // dropped.
  ~CueReader();

  // The track's next display set, in stream order. Hands the sink every cue
  // that is complete by now. Waits while the track has as many pictures
  // queued as the workers can use, or the pool's pictures in flight are at
  // their bound, so memory stays bounded however long the track.
  OcrResult<void> push(const DisplaySet& set);

  // The end of the track: hands over the remaining cues. A subtitle still
  // on screen at the end gets kOpenCueMs.
  OcrResult<void> finish();

  static constexpr double kOpenCueMs = kOpenEventMs;

 private:
  struct State;
  explicit CueReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The one-call form: the cues of one track of a file, extracted with
// `extract` (its track list is replaced by `track_id`).
CAPSIFT_API OcrResult<std::vector<Cue>> recognise_track(const std::filesystem::path& path,
                                                        std::uint32_t track_id,
                                                        const OcrOptions& options,
                                                        ExtractOptions extract = {});

}  // namespace capsift::ocr
