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
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "capsift/api.hpp"
#include "capsift/edit.hpp"
#include "capsift/extractor.hpp"
#include "capsift/output_names.hpp"
#include "capsift/sup_writer.hpp"
#include "capsift/threads.hpp"
#include "capsift/track_files.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "commands/usage.hpp"
#include "output/progress_line.hpp"

namespace capsift::cli {
namespace {

std::string id_list(const std::vector<std::uint32_t>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(ids[i]);
  }
  return text + "]";
}

bool to_stdout(const CommandArgs& opts) {
  return opts.output == kStdoutPath;
}

std::size_t distinct_count(std::vector<std::uint32_t> ids) {
  std::ranges::sort(ids);
  return static_cast<std::size_t>(std::ranges::unique(ids).begin() - ids.begin());
}

// How the reading of an extraction ended: the output failed (an error:
// nothing is kept), or it went to the end of the input (no value) or was
// ended early by the input (the value: a cut, damage or a read error). The
// display sets written before an input error are whole, so they are kept
// and the error is reported after them.
using Extracted = Result<std::optional<PgsError>>;

// retime and edit: the display sets an edit dropped because they would
// start before zero, noted once per input.
void note_dropped(std::uint64_t dropped) {
  if (dropped == 0) return;
  const std::string note = "Note: dropped " + std::to_string(dropped) +
                           (dropped == 1 ? " display set" : " display sets") +
                           " that would start before zero\n";
  std::fwrite(note.data(), 1, note.size(), stderr);
}

// The one track `id` of the Extractor into its file in `files`, edited
// when the command edits.
Extracted write_track(Extractor ex, std::uint32_t id, TrackFiles& files, bool keep_empty,
                      const CommandArgs& opts) {
  std::optional<PgsError> input_error;
  std::uint64_t dropped = 0;
  auto filled = files.fill(
      id,
      [&](int fd) -> Result<TrackFiles::Counts> {
        auto written = opts.edit ? write_edited_track_sup(std::move(ex), id, *opts.edit, fd)
                                 : write_track_sup(std::move(ex), id, fd);
        if (!written) return fail(std::move(written.error()));
        input_error = std::move(written->input_error);
        dropped = written->dropped;
        return TrackFiles::Counts{written->display_sets, written->segments, written->bytes};
      },
      keep_empty);
  if (!filled) return fail(std::move(filled.error()));
  note_dropped(dropped);
  return input_error;
}

// Every track's display sets into `files`, as the Extractor hands them
// over, each track through an editor of its own when the command edits.
Extracted visit_tracks(Extractor ex, TrackFiles& files, const CommandArgs& opts) {
  // A failure to write or to edit: nothing is kept.
  std::optional<PgsError> write_error;
  // The edit's values were checked when the options were read.
  std::optional<TrackEditors> editors;
  if (opts.edit) editors.emplace(*TrackEditors::create(*opts.edit));
  const TrackEditors::Emit to_file = [&files](std::uint32_t id, const DisplaySetView& set) {
    return files.write(id, set);
  };
  const auto to_files = [&](const PgsTrackInfo& track, const DisplaySetView& set) {
    Result<void> r =
        editors ? editors->push(track.track_id, set, to_file) : to_file(track.track_id, set);
    if (!r) write_error = r.error();
    return r;
  };
  auto visited = std::move(ex).visit_views_by_track(to_files);
  if (editors && !write_error) {
    if (auto r = editors->finish(to_file); !r) write_error = r.error();
  }
  if (write_error) return fail(std::move(*write_error));
  if (editors) note_dropped(editors->dropped());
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

Result<void> extract_single(const std::string& input, const CommandArgs& opts,
                            const Stopwatch& clock) {
  const std::uint32_t id = opts.track_ids.front();
  if (!to_stdout(opts)) {
    const std::string outputs[] = {*opts.output};
    if (auto r = refuse_input_overwrite(input, outputs); !r) return r;
  }

  auto ex = Extractor::open(input, library_options(opts));
  if (!ex) return fail(std::move(ex.error()));
  if (auto r = require_tracks(ex->file_tracks(), opts.track_ids); !r) return r;
  auto output = OutputFile::open(*opts.output, "track" + std::to_string(id));
  if (!output) return fail(std::move(output.error()));
  TrackFiles files(id, std::move(*output));
  std::optional<ProgressLine> progress(std::in_place, ex->progress(), opts.progress);
  Extracted extracted = write_track(std::move(*ex), id, files, true, opts);
  progress.reset();
  if (!extracted) return fail(std::move(extracted.error()));
  if (*extracted && written(files) == 0) return fail(std::move(**extracted));
  if (auto r = files.finish(); !r) return r;
  const auto& track = files.tracks().front();
  print("Found " + std::to_string(track.display_sets) + " display sets (" +
        std::to_string(track.segments) + " segments) in " + fixed(clock.seconds(), 2) + "s\n");

  if (auto r = files.commit(0, *opts.output); !r) return r;
  print("Written to: " + printable(*opts.output) + " (" + std::to_string(track.bytes) +
        " bytes) in " + fixed(clock.seconds(), 2) + "s total\n");
  if (*extracted) return fail(std::move(**extracted));
  return {};
}

// Where each track goes under a name template: track id -> path.
using Targets = std::vector<std::pair<std::uint32_t, std::string>>;

const std::string& target_of(const Targets& targets, std::uint32_t id) {
  return std::ranges::find(targets, id, &Targets::value_type::first)->second;
}

// Opens a track's output at its template path, making its folder first.
std::string prepared_target(const Targets& targets, std::uint32_t id) {
  const std::string& path = target_of(targets, id);
  make_parent_folders(path);
  return path;
}

// The plan of the files `opts` names, for one input or several.
OutputPlan output_plan(const CommandArgs& opts) {
  return {*opts.output, opts.media_server_names, opts.uses_template(), ".sup"};
}

// `opened` is the input already opened (for -o -, which needs its track
// list before the first line is printed, and for name templates), or
// nothing. `targets` are the tracks' paths under a name template; without
// them the paths follow from -o.
Result<void> extract_grouped(const std::string& input, const CommandArgs& opts,
                             const Stopwatch& clock, std::optional<Result<Extractor>> opened,
                             const Targets* targets = nullptr) {
  auto ex = opened ? std::move(*opened) : Extractor::open(input, library_options(opts));
  if (!ex) return fail(std::move(ex.error()));
  if (auto r = require_tracks(ex->file_tracks(), opts.track_ids); !r) return r;
  std::optional<TrackFiles> stdout_files;
  if (to_stdout(opts) && !ex->tracks().empty()) {
    auto output = OutputFile::open(*opts.output, "stdout");
    if (!output) return fail(std::move(output.error()));
    const std::uint32_t id =
        opts.track_ids.empty() ? ex->tracks().front().track_id : opts.track_ids.front();
    stdout_files.emplace(id, std::move(*output));
  }
  std::optional<TrackFiles> pending_files;
  if (targets) {
    pending_files.emplace([targets](std::uint32_t id) { return prepared_target(*targets, id); });
  } else {
    pending_files.emplace(split_output_path(*opts.output).directory);
  }
  TrackFiles& files = stdout_files ? *stdout_files : *pending_files;
  // One track is written whole by the library, which copies a .sup input's
  // bytes; several are spread over their files as they come.
  const std::optional<std::uint32_t> only =
      ex->tracks().size() == 1 ? std::optional(ex->tracks().front().track_id) : std::nullopt;
  std::optional<ProgressLine> progress(std::in_place, ex->progress(), opts.progress);
  auto extracted = only ? write_track(std::move(*ex), *only, files, false, opts)
                        : visit_tracks(std::move(*ex), files, opts);
  progress.reset();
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
  if (targets) {
    for (const auto& t : tracks) paths.push_back(target_of(*targets, t.id));
  } else {
    std::vector<std::uint32_t> ids;
    for (const auto& t : tracks) ids.push_back(t.id);
    paths = output_plan(opts).plain_paths(ids);
  }
  if (!to_stdout(opts) && !targets) {
    if (auto r = refuse_input_overwrite(input, paths); !r) return r;
  }
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (auto r = files.commit(i, paths[i]); !r) return r;
    print("  Track " + std::to_string(tracks[i].id) + " -> " + printable(paths[i]) + " (" +
          std::to_string(tracks[i].bytes) + " bytes)\n");
  }
  if (*extracted) return fail(std::move(**extracted));
  print("Done in " + fixed(clock.seconds(), 2) + "s total\n");
  return {};
}

void print_heading(const std::string& input, const CommandArgs& opts) {
  const std::string verb = opts.edit ? "Editing" : "Extracting";
  if (opts.track_ids.size() == 1) {
    print(verb + " PGS track " + std::to_string(opts.track_ids.front()) +
          " from: " + printable(input) + "\n");
  } else if (opts.track_ids.empty()) {
    print(verb + " all PGS tracks from: " + printable(input) + "\n");
  } else {
    print(verb + " PGS tracks " + id_list(opts.track_ids) + " from: " + printable(input) + "\n");
  }
}

// One input of a named extraction, with its tracks' paths. `opened` holds
// the error that kept it from being planned, for its turn to report, or the
// one input of a run, still open; otherwise the input is opened at its turn.
struct NamedInput {
  std::string input;
  std::optional<Result<Extractor>> opened;
  Targets targets;
};

// Names every selected track's file from the inputs' track lists. Two
// tracks named alike, or a name that is one of the inputs, end the command
// with an argument error before anything is written; an input that cannot
// be opened is reported at its turn. Each input's Extractor is closed once
// its tracks are known and opened again at its turn, so a run over many
// files holds one at a time.
std::vector<NamedInput> name_inputs(const CommandArgs& opts) {
  const OutputPlan plan = output_plan(opts);
  std::vector<NamedInput> named;
  PathClaims claims;
  for (const std::string& input : opts.inputs) {
    NamedInput& in = named.emplace_back(NamedInput{input, std::nullopt, {}});
    auto ex = Extractor::open(input, library_options(opts));
    if (ex) {
      if (auto r = require_tracks(ex->file_tracks(), opts.track_ids); !r) {
        ex = fail(std::move(r.error()));
      }
    }
    if (!ex) {
      in.opened = std::move(ex);
      continue;
    }
    const auto& tracks = ex->tracks();
    const auto paths = plan.track_paths(input, tracks);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      in.targets.emplace_back(tracks[i].track_id, paths[i]);
      const std::string owner = "track " + std::to_string(tracks[i].track_id) + " of " + input;
      if (auto clash = claims.claim(paths[i], owner)) exit_with_message(*clash);
    }
    if (opts.inputs.size() == 1) in.opened = std::move(ex);
  }
  std::vector<std::string> all_paths;
  for (const NamedInput& in : named) {
    for (const auto& target : in.targets) all_paths.push_back(target.second);
  }
  for (const NamedInput& in : named) {
    if (auto r = refuse_input_overwrite(in.input, all_paths); !r) {
      exit_with_message("Error: " + r.error().to_string() + "\n");
    }
  }
  return named;
}

// One input of a named extraction, its report printed (or gathered), and
// its failure returned.
Result<void> extract_named_input(NamedInput& in, const CommandArgs& opts) {
  const Stopwatch clock;
  print_heading(in.input, opts);
  return extract_grouped(in.input, opts, clock, std::move(in.opened), &in.targets);
}

// Several inputs, or names from a template: every input is extracted, each
// failure is its own "Error: <file>: ..." line, and up to opts.jobs inputs
// are read at once, their reports printed whole in input order.
Result<void> extract_named(const CommandArgs& opts) {
  std::vector<NamedInput> named = name_inputs(opts);
  const unsigned jobs =
      static_cast<unsigned>(std::min<std::size_t>(opts.jobs.value_or(1), named.size()));
  if (jobs <= 1) {
    return for_each_input(opts.inputs,
                          [&](std::size_t i) { return extract_named_input(named[i], opts); });
  }
  // Several progress lines cannot share one terminal line, and the files
  // read at once share the cores.
  CommandArgs shared = opts;
  shared.progress = false;
  shared.threads = std::max(1u, thread_count(0) / jobs);
  struct Done {
    std::string report;
    Result<void> result;
  };
  std::vector<std::optional<Done>> done(named.size());
  std::mutex mutex;
  std::condition_variable finished;
  const auto read_all = [&] {
    parallel_for(named.size(), jobs, [&](std::size_t i) {
      PrintCapture capture;
      Result<void> result = extract_named_input(named[i], shared);
      const std::lock_guard lock(mutex);
      done[i].emplace(Done{capture.take(), std::move(result)});
      finished.notify_all();
    });
  };
  // The files are read on a thread of their own while this one prints
  // each report whole, in input order, as soon as it and those before it
  // are done; without that thread they are read first.
  ThreadGroup reader(1, [&](unsigned) { read_all(); });
  if (reader.started() == 0) read_all();
  for (std::size_t i = 0; i < named.size(); ++i) {
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done[i].has_value(); });
    Done d = std::move(*done[i]);
    lock.unlock();
    print(d.report);
    if (!d.result) report_file_failure(named[i].input, d.result.error());
  }
  return {};
}

// extract, retime and edit: the same reading and outputs; retime and edit
// pass every display set through the edit.
Result<void> run_extract(std::span<const std::string> args, CommandId command,
                         std::string_view usage) {
  const std::string& input = require_input(args, usage);
  const CommandArgs opts = or_exit(scan_extract_options(args, command));
  for (const std::string& each : opts.inputs) note_multi_angle(each, opts.playlist);
  if (opts.uses_template()) return extract_named(opts);
  std::optional<Result<Extractor>> opened;
  if (to_stdout(opts)) {
    print_to_stderr();
    if (distinct_count(opts.track_ids) > 1) exit_with_message(kStdoutNeedsOneTrack);
    if (opts.track_ids.empty()) {
      opened = Extractor::open(input, library_options(opts));
      if (*opened && (*opened)->tracks().size() > 1) exit_with_message(kStdoutNeedsOneTrack);
    }
  }
  const Stopwatch clock;
  print_heading(input, opts);
  if (opts.track_ids.size() == 1) return extract_single(input, opts, clock);
  return extract_grouped(input, opts, clock, std::move(opened));
}

}  // namespace

Result<void> cmd_extract(std::span<const std::string> args) {
  return run_extract(args, CommandId::Extract, kExtractUsage);
}

Result<void> cmd_retime(std::span<const std::string> args) {
  return run_extract(args, CommandId::Retime, kRetimeUsage);
}

Result<void> cmd_edit(std::span<const std::string> args) {
  return run_extract(args, CommandId::Edit, kEditUsage);
}

}  // namespace capsift::cli
