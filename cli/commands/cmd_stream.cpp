// stream: every display set of the input as one NDJSON line on standard
// output (record format in stream_record.hpp).
//
// Each line is composed whole in one reused buffer and handed to the kernel
// in one go, so a reader sees every line as soon as it is complete and never
// a line that was cut by a failure. When the reader goes away (a pipe into
// `head`), the command ends quietly with success.
#include <utility>
#include <vector>

#include "capsift/api.hpp"
#include "capsift/extractor.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "commands/usage.hpp"
#include "ndjson/stream_record.hpp"
#include "output/fd_out.hpp"

namespace capsift::cli {
namespace {

// Room for a typical display set's line; the buffer grows to the longest
// line met and keeps that size.
constexpr std::size_t kLineCapacity = 16384;

// Failures of the extraction while streaming are reported as I/O errors of
// the stream that carry the original error's whole text, e.g. "I/O error:
// invalid PGS: unknown segment type 0x42". A read error is one already, and
// keeps its own text ("I/O error: unexpected EOF in middle of read").
PgsError as_io_error(const PgsError& error) {
  if (error.kind() == PgsError::Kind::Io) return error;
  return IoError::invalid_data(error.to_string());
}

// Numbers the printed display sets of each track from 0. Inputs carry a
// handful of tracks, so a linear search is the fastest lookup.
class TrackCounters {
 public:
  std::uint64_t next(std::uint32_t track_id) {
    for (auto& [id, count] : counters_) {
      if (id == track_id) return count++;
    }
    counters_.emplace_back(track_id, 1);
    return 0;
  }

 private:
  std::vector<std::pair<std::uint32_t, std::uint64_t>> counters_;
};

class LineOut {
 public:
  LineOut() { line_.reserve(kLineCapacity); }
  std::string& line() { return line_; }

  // Writes the composed line and empties the buffer. False once the reader
  // has gone away.
  Result<bool> flush() {
    auto written = write_all(1, line_);
    line_.clear();
    if (written) return true;
    if (is_broken_pipe(written.error())) return false;
    return fail(std::move(written.error()));
  }

 private:
  std::string line_;
};

Result<Extractor> open_configured(const std::string& input, const CommandArgs& opts) {
  auto ex = Extractor::open(input, library_options(opts));
  if (!ex) return fail(std::move(ex.error()));
  if (auto r = require_tracks(ex->file_tracks(), opts.track_ids); !r)
    return fail(std::move(r.error()));
  return ex;
}

}  // namespace

Result<void> cmd_stream(std::span<const std::string> args) {
  const std::string& input = require_input(args, kStreamUsage);
  const CommandArgs opts = or_exit(scan_stream_options(args));
  note_multi_angle(input, opts.playlist);

  auto ex = open_configured(input, opts);
  if (!ex) return fail(std::move(ex.error()));

  LineOut out;
  if (opts.with_header && ex->format() == ContainerFormat::Sup) {
    const auto counts = count_sup_display_sets(input);
    if (!counts) return fail(as_io_error(counts.error()));
    append_header_record(out.line(), *counts);
    auto more = out.flush();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return {};
  }
  append_tracks_record(out.line(), ex->tracks());
  auto more = out.flush();
  if (!more) return fail(std::move(more.error()));
  if (!*more) return {};

  TrackCounters counters;
  RecordScratch scratch;
  for (auto& item : *ex) {
    if (!item) return fail(as_io_error(item.error()));
    append_display_set_record(out.line(), item->track_id, counters.next(item->track_id),
                              item->display_set, opts.raw_payloads, scratch);
    more = out.flush();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return {};
  }
  return {};
}

}  // namespace capsift::cli
