// ocr: each selected track's subtitles as text, one SubRip or WebVTT file
// per track (the format follows the output's extension), for each input in
// turn.
//
// The cues are written as the track is read, through OutputFile (complete
// or absent); the text of every track is read by one pool of Tesseract
// engines, -j of them (one per core by default) however many tracks there
// are, in the language of each track unless --lang says otherwise.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsift/api.hpp"
#include "capsift/cue_text.hpp"
#include "capsift/extractor.hpp"
#include "capsift/ocr.hpp"
#include "capsift/output_file.hpp"
#include "capsift/output_names.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "commands/usage.hpp"
#include "output/fd_out.hpp"
#include "output/progress_line.hpp"

namespace capsift::cli {
namespace {

// Text is handed to the kernel in pieces of about this size.
constexpr std::size_t kFlushBytes = 64 * 1024;

struct TrackText {
  std::uint32_t id = 0;
  std::string path;
  std::string languages;
  ocr::CueFormat format = ocr::CueFormat::Srt;
  std::optional<OutputFile> output;
  std::optional<ocr::CueReader> reader;
  std::string pending;  // text not yet written
  std::size_t cues = 0;

  Result<void> flush() {
    auto r = write_all(output->fd(), pending);
    pending.clear();
    return r;
  }
  Result<void> add(const ocr::Cue& cue) {
    ocr::append_cue(format, ++cues, cue, pending);
    return pending.size() >= kFlushBytes ? flush() : Result<void>{};
  }
};

// One input's tracks into their files, with text recognition's own errors
// apart from those of the input and the output.
ocr::OcrResult<void> read_text(const std::string& input, const CommandArgs& opts) {
  const bool to_stdout = opts.output == kStdoutPath;
  if (to_stdout) print_to_stderr();
  const Stopwatch clock;

  auto ex = Extractor::open(input, library_options(opts));
  if (!ex) return fail(std::move(ex.error()));
  if (auto r = require_tracks(ex->file_tracks(), opts.track_ids); !r) return r;
  const std::vector<PgsTrackInfo> tracks = ex->tracks();
  if (to_stdout && tracks.size() > 1) exit_with_message(kStdoutNeedsOneTrack);
  const OutputPlan plan{*opts.output, opts.media_server_names, opts.uses_template(), ".srt"};
  const std::vector<std::string> paths = plan.track_paths(input, tracks);
  PathClaims claims;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (auto clash = claims.claim(paths[i], "track " + std::to_string(tracks[i].track_id))) {
      exit_with_message(*clash);
    }
  }
  if (!to_stdout) {
    if (auto r = refuse_input_overwrite(input, paths); !r) return r;
  }

  // Every model is found, and loaded once, before anything is read or
  // written.
  const ocr::EnginePool engines(opts.jobs.value_or(0));
  std::vector<TrackText> texts(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    TrackText& t = texts[i];
    t.id = tracks[i].track_id;
    t.path = paths[i];
    t.languages = opts.languages.value_or(ocr::tesseract_language(tracks[i].language));
    t.format = ocr::cue_format_for(t.path);
    ocr::OcrOptions options;
    options.languages = t.languages;
    auto reader =
        ocr::CueReader::open(options, engines, [&t](ocr::Cue&& cue) { return t.add(cue); });
    if (!reader) return fail(std::move(reader.error()));
    t.reader.emplace(std::move(*reader));
  }
  print("Reading the text of " + std::to_string(tracks.size()) +
        (tracks.size() == 1 ? " PGS track" : " PGS tracks") + " from: " + input + "\n");
  for (TrackText& t : texts) {
    if (plan.named) make_parent_folders(t.path);
    auto output = OutputFile::open(t.path, "text" + std::to_string(t.id));
    if (!output) return fail(std::move(output.error()));
    t.output.emplace(std::move(*output));
    t.pending = ocr::cue_file_header(t.format);
  }

  std::optional<PgsError> input_error;
  {
    ProgressLine progress(ex->progress(), opts.progress);
    for (auto& item : *ex) {
      if (!item) {
        input_error = std::move(item.error());
        break;
      }
      for (TrackText& t : texts) {
        if (t.id != item->track_id) continue;
        if (auto r = t.reader->push(item->display_set); !r) return r;
      }
    }
    for (TrackText& t : texts) {
      if (auto r = t.reader->finish(); !r) return r;
      if (auto r = t.flush(); !r) return r;
    }
  }
  std::size_t total = 0;
  for (const TrackText& t : texts) total += t.cues;
  // Text read before damage in the input is kept, as extract keeps the
  // display sets before it; an input that fails before any text gives none.
  if (input_error && total == 0) return fail(std::move(*input_error));
  for (TrackText& t : texts) {
    if (auto r = t.output->commit(); !r) return r;
    print("  Track " + std::to_string(t.id) + " (" + t.languages + ") -> " + t.path + " (" +
          std::to_string(t.cues) + (t.cues == 1 ? " cue" : " cues") + ")\n");
  }
  if (input_error) return fail(std::move(*input_error));
  print("Done in " + fixed(clock.seconds(), 2) + "s total\n");
  return {};
}

// One input. An error of text recognition itself (a model missing or
// unusable) is one "Error: OCR: ..." line and status 1, as main reports any
// other error.
Result<void> ocr_input(const std::string& input, const CommandArgs& opts) {
  auto result = read_text(input, opts);
  if (result) return {};
  if (const PgsError* passed = result.error().passed_on()) return fail(*passed);
  const std::string line = "Error: " + result.error().to_string() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  note_file_failure();
  return {};
}

}  // namespace

Result<void> cmd_ocr(std::span<const std::string> args) {
  const CommandArgs opts = or_exit(scan_ocr_options(args));
  return for_each_input(opts.inputs,
                        [&](std::size_t i) { return ocr_input(opts.inputs[i], opts); });
}

}  // namespace capsift::cli
