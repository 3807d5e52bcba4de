// extract: one .sup file per track (or one file for one track), optionally
// limited to tracks and a time range.
//
// Display sets are written as they are extracted, through the outputs of
// TrackFiles (temporary files beside the targets, renamed into place once
// extraction has succeeded; targets that cannot be replaced are written in
// place); a run therefore holds one display set at a time, not the whole
// subtitle data. From a .sup file, the display sets' byte ranges are copied
// as they stand. With "-o -" the one track extracted goes to standard
// output and the report lines to standard error.
#include <algorithm>
#include <vector>

#include "args.hpp"
#include "capsift/extractor.hpp"
#include "commands.hpp"
#include "output_paths.hpp"
#include "report.hpp"
#include "sup/copy.hpp"
#include "track_check.hpp"
#include "track_files.hpp"
#include "usage.hpp"

namespace capsift::cli {
namespace {

constexpr std::string_view kSeveralTracksToStdout =
    "Cannot write several tracks to standard output (-o -): choose one with -t\n";

std::string id_list(const std::vector<std::uint32_t>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(ids[i]);
  }
  return text + "]";
}

bool to_stdout(const ExtractOptions& opts) {
  return opts.output == kStdoutPath;
}

std::size_t distinct_count(std::vector<std::uint32_t> ids) {
  std::ranges::sort(ids);
  return static_cast<std::size_t>(std::ranges::unique(ids).begin() - ids.begin());
}

// The Extractor narrowed to the ids (when any) and the time range (when
// given). Nothing reads its history back.
Extractor narrowed(Extractor ex, const ExtractOptions& opts) {
  if (!opts.track_ids.empty()) ex = std::move(ex).with_track_filter(opts.track_ids);
  if (opts.has_time_range()) ex = std::move(ex).with_time_range(opts.start_ms, opts.end_ms);
  return std::move(ex).with_history(false);
}

// A .sup file holds one track, id 0; extracting it into a .sup file
// reproduces byte ranges of the input, which are copied without decoding.
bool copies_sup(const Extractor& ex, const ExtractOptions& opts) {
  return ex.format() == ContainerFormat::Sup &&
         (opts.track_ids.empty() || std::ranges::find(opts.track_ids, 0u) != opts.track_ids.end());
}

// How the reading of an extraction ended: the output failed (an error:
// nothing is kept), or it went to the end of the input (no value) or was
// ended early by the input (the value: a cut, damage or a read error). The
// display sets written before an input error are whole, so they are kept
// and the error is reported after them.
using Extracted = Result<std::optional<PgsError>>;

Extracted copy_sup(TrackFiles& files, const std::string& input, const ExtractOptions& opts,
                   bool keep_empty) {
  std::optional<PgsError> input_error;
  auto copied = files.fill(
      0,
      [&](int fd) -> Result<TrackFiles::Counts> {
        auto copied = sup::copy_display_sets(input, opts.start_ms, opts.end_ms, fd);
        if (!copied) return fail(std::move(copied.error()));
        input_error = std::move(copied->input_error);
        return TrackFiles::Counts{copied->display_sets, copied->segments};
      },
      keep_empty);
  if (!copied) return fail(std::move(copied.error()));
  return input_error;
}

// Streams the Extractor's display sets of track `id` into `files`.
Extracted stream_track(Extractor& ex, std::uint32_t id, TrackFiles& files) {
  if (auto r = files.ensure(id); !r) return fail(std::move(r.error()));
  for (auto& item : ex) {
    if (!item) return std::optional(std::move(item.error()));
    if (item->track_id != id) continue;
    if (auto r = files.write(id, item->display_set); !r) return fail(std::move(r.error()));
  }
  return std::nullopt;
}

// Every track's display sets into `files`, as the Extractor hands them over.
Extracted visit_tracks(Extractor ex, TrackFiles& files) {
  std::optional<PgsError> write_error;
  const auto to_files = [&](const PgsTrackInfo& track, DisplaySet&& set) {
    auto r = files.write(track.track_id, set);
    if (!r) write_error = r.error();
    return r;
  };
  auto visited = std::move(ex).visit_by_track(to_files);
  if (write_error) return fail(std::move(*write_error));
  if (!visited) return std::optional(std::move(visited.error()));
  return std::nullopt;
}

// The display sets written before an input error are kept only when there
// are some: an input that fails before its first display set writes
// nothing.
std::uint64_t written(const TrackFiles& files) {
  std::uint64_t total = 0;
  for (const auto& t : files.tracks()) total += t.display_sets;
  return total;
}

Result<void> extract_single(const std::string& input, const ExtractOptions& opts,
                            const Stopwatch& clock) {
  const std::uint32_t id = opts.track_ids.front();
  if (!to_stdout(opts)) {
    const std::string outputs[] = {opts.output};
    if (auto r = refuse_input_overwrite(input, outputs); !r) return r;
  }

  auto ex = Extractor::open(input);
  if (!ex) return fail(std::move(ex.error()));
  if (auto r = require_tracks(ex->tracks(), opts.track_ids); !r) return r;
  auto output = OutputFile::open(opts.output, "track" + std::to_string(id));
  if (!output) return fail(std::move(output.error()));
  TrackFiles files(id, std::move(*output));
  Extracted extracted;
  if (copies_sup(*ex, opts)) {
    extracted = copy_sup(files, input, opts, true);
  } else {
    Extractor narrow = narrowed(std::move(*ex), opts);
    extracted = stream_track(narrow, id, files);
  }
  if (!extracted) return fail(std::move(extracted.error()));
  if (*extracted && written(files) == 0) return fail(std::move(**extracted));
  if (auto r = files.finish(); !r) return r;
  const auto& track = files.tracks().front();
  print("Found " + std::to_string(track.display_sets) + " display sets (" +
        std::to_string(track.segments) + " segments) in " + fixed(clock.seconds(), 2) + "s\n");

  if (auto r = files.commit(0, opts.output); !r) return r;
  print("Written to: " + opts.output + " (" + std::to_string(track.output.size()) + " bytes) in " +
        fixed(clock.seconds(), 2) + "s total\n");
  if (*extracted) return fail(std::move(**extracted));
  return {};
}

// `opened` is the input already opened (for -o -, which needs its track
// list before the first line is printed), or nothing.
Result<void> extract_grouped(const std::string& input, const ExtractOptions& opts,
                             const Stopwatch& clock, std::optional<Result<Extractor>> opened) {
  auto ex = opened ? std::move(*opened) : Extractor::open(input);
  if (!ex) return fail(std::move(ex.error()));
  if (auto r = require_tracks(ex->tracks(), opts.track_ids); !r) return r;
  std::optional<TrackFiles> stdout_files;
  if (to_stdout(opts) && !ex->tracks().empty()) {
    auto output = OutputFile::open(opts.output, "stdout");
    if (!output) return fail(std::move(output.error()));
    const std::uint32_t id =
        opts.track_ids.empty() ? ex->tracks().front().track_id : opts.track_ids.front();
    stdout_files.emplace(id, std::move(*output));
  }
  TrackFiles pending_files(split_output_path(opts.output).directory);
  TrackFiles& files = stdout_files ? *stdout_files : pending_files;
  auto extracted = copies_sup(*ex, opts) ? copy_sup(files, input, opts, false)
                                         : visit_tracks(narrowed(std::move(*ex), opts), files);
  if (!extracted) return fail(std::move(extracted.error()));
  if (*extracted && written(files) == 0) return fail(std::move(**extracted));
  if (auto r = files.finish(); !r) return r;

  const auto& tracks = files.tracks();
  if (tracks.empty()) {
    print(opts.has_time_range() ? "No PGS display sets found in the requested time range.\n"
                                : "No PGS display sets found.\n");
    return {};
  }
  std::uint64_t total = 0;
  for (const auto& t : tracks) total += t.display_sets;
  print("Found " + std::to_string(tracks.size()) + " tracks, " + std::to_string(total) +
        " display sets in " + fixed(clock.seconds(), 2) + "s\n");

  std::vector<std::string> paths;
  if (tracks.size() == 1) {
    paths.push_back(opts.output);
  } else {
    const OutputNaming naming = split_output_path(opts.output);
    for (const auto& t : tracks) paths.push_back(naming.track_path(t.id));
  }
  if (!to_stdout(opts)) {
    if (auto r = refuse_input_overwrite(input, paths); !r) return r;
  }
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (auto r = files.commit(i, paths[i]); !r) return r;
    print("  Track " + std::to_string(tracks[i].id) + " -> " + paths[i] + " (" +
          std::to_string(tracks[i].output.size()) + " bytes)\n");
  }
  if (*extracted) return fail(std::move(**extracted));
  print("Done in " + fixed(clock.seconds(), 2) + "s total\n");
  return {};
}

}  // namespace

Result<void> cmd_extract(std::span<const std::string> args) {
  const std::string& input = require_input(args, kExtractUsage);
  const ExtractOptions opts = or_exit(scan_extract_options(args));
  std::optional<Result<Extractor>> opened;
  if (to_stdout(opts)) {
    print_to_stderr();
    if (distinct_count(opts.track_ids) > 1) exit_with_message(kSeveralTracksToStdout);
    if (opts.track_ids.empty()) {
      opened = Extractor::open(input);
      if (*opened && (*opened)->tracks().size() > 1) exit_with_message(kSeveralTracksToStdout);
    }
  }
  const Stopwatch clock;
  if (opts.track_ids.size() == 1) {
    print("Extracting PGS track " + std::to_string(opts.track_ids.front()) + " from: " + input +
          "\n");
    return extract_single(input, opts, clock);
  }
  if (opts.track_ids.empty()) {
    print("Extracting all PGS tracks from: " + input + "\n");
  } else {
    print("Extracting PGS tracks " + id_list(opts.track_ids) + " from: " + input + "\n");
  }
  return extract_grouped(input, opts, clock, std::move(opened));
}

}  // namespace capsift::cli
