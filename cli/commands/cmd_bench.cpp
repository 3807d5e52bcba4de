// bench: extracts everything without writing and reports how much of the
// file the readers had to read and how long it took.
#include <algorithm>
#include <vector>

#include "capsift/extractor.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "commands/usage.hpp"

namespace capsift::cli {
namespace {

// One track's tallies of display sets and segments; entries are appended in the order their
// track's first display set arrives.
struct TrackCount {
  std::uint32_t id;
  std::uint64_t sets = 0;
  std::uint64_t segments = 0;
};

}  // namespace

// Reads every display set without writing anything, tallying per track and in total, then prints
// the reader's byte counts, the read ratio and the elapsed time.
Result<void> cmd_bench(std::span<const std::string> args) {
  const std::string& input = require_input(args, kBenchUsage);
  const CommandArgs opts = or_exit(scan_bench_options(args));
  const Stopwatch clock;

  capsift::ExtractOptions options;
  // Any strategy other than "sequential" keeps the library's default strategy.
  if (opts.strategy == "sequential") options.strategy = MkvStrategy::Sequential;
  options.storage = opts.storage;
  options.playlist = opts.playlist;
  note_multi_angle(input, opts.playlist);
  // Only strategy, storage and playlist are set here, so -t, --start and --end do not limit what
  // is read.
  auto opened = Extractor::open(input, options);
  if (!opened) return fail(std::move(opened.error()));
  Extractor& ex = *opened;
  const std::vector<PgsTrackInfo> tracks = ex.tracks();

  std::vector<TrackCount> counts;
  std::uint64_t total_sets = 0, total_segments = 0;
  for (auto& item : ex) {
    if (!item) return fail(std::move(item.error()));
    const std::uint32_t id = item->track_id;
    // A linear search per display set, over one entry per track seen so far.
    auto it = std::ranges::find(counts, id, &TrackCount::id);
    if (it == counts.end()) it = counts.insert(counts.end(), TrackCount{id});
    ++it->sets;
    it->segments += item->display_set.segments.size();
    ++total_sets;
    total_segments += item->display_set.segments.size();
  }
  // Measured before printing; the clock started after the option scan, so opening the file is
  // included.
  const double elapsed = clock.seconds();

  const IoStats stats = ex.stats();
  // Percentage of the file actually read: 50 MB read of a 2000 MB file gives 2.50%; a zero file
  // size gives 0 instead of dividing by zero.
  const double ratio = stats.file_size == 0 ? 0.0
                                            : static_cast<double>(stats.bytes_read) /
                                                  static_cast<double>(stats.file_size) * 100.0;
  print("File:          " + input + "\n");
  print("Strategy:      " + opts.strategy + "\n");
  print("File size:     " + std::to_string(stats.file_size) + " (" + megabytes(stats.file_size) +
        " MB)\n");
  print("Bytes read:    " + std::to_string(stats.bytes_read) + " (" + megabytes(stats.bytes_read) +
        " MB)\n");
  print("Read ratio:    " + fixed(ratio, 2) + "%\n");
  print("Tracks:        " + std::to_string(tracks.size()) + "\n");
  for (const auto& t : tracks) {
    const auto it = std::ranges::find(counts, t.track_id, &TrackCount::id);
    // A track with no display sets still counts in "Tracks" but gets no line.
    if (it == counts.end()) continue;
    print("  Track " + std::to_string(t.track_id) + " (" + language_or_unknown(t.language) +
          "): " + std::to_string(it->sets) + " display sets, " + std::to_string(it->segments) +
          " segments\n");
  }
  print("Total:         " + std::to_string(total_sets) + " display sets, " +
        std::to_string(total_segments) + " segments\n");
  print("Time:          " + fixed(elapsed, 3) + "s\n");
  return {};
}

}  // namespace capsift::cli
