// extract: one .sup file per track (or one file for one track), optionally
// limited to tracks and a time range.
#include <vector>

#include "args.hpp"
#include "capsift/api.hpp"
#include "capsift/extractor.hpp"
#include "commands.hpp"
#include "output_paths.hpp"
#include "report.hpp"
#include "usage.hpp"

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

// The Extractor narrowed to the ids (when any) and the time range (when
// given). Nothing reads its history back.
Result<Extractor> open_narrowed(const std::string& input, const ExtractOptions& opts) {
  auto opened = Extractor::open(input);
  if (!opened) return fail(std::move(opened.error()));
  Extractor ex = std::move(*opened);
  if (!opts.track_ids.empty()) ex = std::move(ex).with_track_filter(opts.track_ids);
  if (opts.has_time_range()) ex = std::move(ex).with_time_range(opts.start_ms, opts.end_ms);
  return std::move(ex).with_history(false);
}

Result<void> extract_single(const std::string& input, const ExtractOptions& opts,
                            const Stopwatch& clock) {
  const std::uint32_t id = opts.track_ids.front();
  std::vector<DisplaySet> sets;
  if (!opts.has_time_range()) {
    auto extracted = extract_display_sets(input, id);
    if (!extracted) return fail(std::move(extracted.error()));
    sets = std::move(*extracted);
  } else {
    auto ex = open_narrowed(input, opts);
    if (!ex) return fail(std::move(ex.error()));
    for (auto& item : *ex) {
      if (!item) return fail(std::move(item.error()));
      sets.push_back(std::move(item->display_set));
    }
  }
  std::size_t segments = 0;
  for (const auto& set : sets) segments += set.segments.size();
  print("Found " + std::to_string(sets.size()) + " display sets (" + std::to_string(segments) +
        " segments) in " + fixed(clock.seconds(), 2) + "s\n");

  const std::string outputs[] = {opts.output};
  if (auto r = refuse_input_overwrite(input, outputs); !r) return r;
  if (auto r = write_sup_file(sets, opts.output); !r) return r;
  print("Written to: " + opts.output + " (" + std::to_string(file_size_or_zero(opts.output)) +
        " bytes) in " + fixed(clock.seconds(), 2) + "s total\n");
  return {};
}

Result<void> extract_grouped(const std::string& input, const ExtractOptions& opts,
                             const Stopwatch& clock) {
  Result<std::vector<TrackDisplaySets>> collected = std::vector<TrackDisplaySets>{};
  if (opts.has_time_range() || !opts.track_ids.empty()) {
    auto ex = open_narrowed(input, opts);
    if (!ex) return fail(std::move(ex.error()));
    collected = std::move(*ex).collect_by_track();
  } else {
    collected = extract_all_display_sets(input);
  }
  if (!collected) return fail(std::move(collected.error()));
  const auto& tracks = *collected;
  if (tracks.empty()) {
    print(opts.has_time_range() ? "No PGS display sets found in the requested time range.\n"
                                : "No PGS display sets found.\n");
    return {};
  }
  std::size_t total = 0;
  for (const auto& t : tracks) total += t.display_sets.size();
  print("Found " + std::to_string(tracks.size()) + " tracks, " + std::to_string(total) +
        " display sets in " + fixed(clock.seconds(), 2) + "s\n");

  std::vector<std::string> paths;
  if (tracks.size() == 1) {
    paths.push_back(opts.output);
  } else {
    const OutputNaming naming = split_output_path(opts.output);
    for (const auto& t : tracks) paths.push_back(naming.track_path(t.track.track_id));
  }
  if (auto r = refuse_input_overwrite(input, paths); !r) return r;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (auto r = write_sup_file(tracks[i].display_sets, paths[i]); !r) return r;
    print("  Track " + std::to_string(tracks[i].track.track_id) + " -> " + paths[i] + " (" +
          std::to_string(file_size_or_zero(paths[i])) + " bytes)\n");
  }
  print("Done in " + fixed(clock.seconds(), 2) + "s total\n");
  return {};
}

}  // namespace

Result<void> cmd_extract(std::span<const std::string> args) {
  const std::string& input = require_input(args, kExtractUsage);
  const ExtractOptions opts = or_exit(scan_extract_options(args));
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
  return extract_grouped(input, opts, clock);
}

}  // namespace capsift::cli
