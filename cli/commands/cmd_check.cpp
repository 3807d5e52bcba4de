// check: every finding of the stream checker (capsift/check.hpp), one line
// each, then a summary line; or, with --json, one JSON document. The exit
// status tells a script the verdict: 0 nothing found, 2 findings, 1 the
// check could not run.
//
//   Track 0, display set 3 at 12000.0000 ms: undefined_object: object 2 is ...
//   1 track, 120 display sets: 1 finding
#include "capsift/check.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "commands/usage.hpp"
#include "ndjson/ndjson_write.hpp"

namespace capsift::cli {
namespace {

std::string plural(std::uint64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

void append_finding_line(std::string& out, std::uint32_t track_id, const Finding& f) {
  out += "Track " + std::to_string(track_id);
  if (f.index) out += ", display set " + std::to_string(*f.index);
  if (f.pts) {
    out += " at ";
    append_pts_ms(out, *f.pts);
    out += " ms";
  }
  out += ": ";
  out += kind_word(f.kind);
  out += ": " + f.message + "\n";
}

std::string text_report(const CheckReport& report) {
  std::string out;
  std::uint64_t display_sets = 0;
  std::uint64_t not_kept = 0;
  for (const TrackCheck& t : report.tracks) {
    for (const Finding& f : t.findings) append_finding_line(out, t.track_id, f);
    display_sets += t.display_sets;
    not_kept += t.findings_not_kept;
  }
  const std::uint64_t count = report.finding_count();
  out += plural(report.tracks.size(), "track") + ", " + plural(display_sets, "display set") + ": " +
         (count == 0 ? std::string("no findings") : plural(count, "finding"));
  if (not_kept != 0) out += " (" + std::to_string(not_kept) + " not shown)";
  return out + "\n";
}

std::string json_report(const CheckReport& report) {
  std::string out = "{\"schema\":1,\"tracks\":[";
  for (std::size_t i = 0; i < report.tracks.size(); ++i) {
    const TrackCheck& t = report.tracks[i];
    if (i) out += ",";
    out += "{\"id\":";
    append_uint(out, t.track_id);
    out += ",\"display_sets\":";
    append_uint(out, t.display_sets);
    out += ",\"findings\":[";
    for (std::size_t j = 0; j < t.findings.size(); ++j) {
      const Finding& f = t.findings[j];
      if (j) out += ",";
      out += "{\"index\":";
      append_uint_or_null(out, f.index);
      out += ",\"pts_ms\":";
      if (f.pts) {
        append_pts_ms(out, *f.pts);
      } else {
        out += "null";
      }
      out += ",\"kind\":";
      append_json_string(out, kind_word(f.kind));
      out += ",\"message\":";
      append_json_string(out, f.message);
      out += "}";
    }
    out += "]}";
  }
  return out + "]}\n";
}

}  // namespace

Result<int> cmd_check(std::span<const std::string> args) {
  const CommandArgs opts = or_exit(scan_check_options(args));
  const std::string& input = opts.inputs.front();
  auto report = check_file(input, opts.track_ids);
  if (!report) return fail(std::move(report.error()));
  // A -t id the file does not have is an error, not a clean track.
  for (const std::uint32_t id : opts.track_ids) {
    bool found = false;
    for (const TrackCheck& t : report->tracks) found = found || t.track_id == id;
    if (!found) return fail(PgsError::track_not_found(id));
  }
  print(opts.json ? json_report(*report) : text_report(*report));
  return report->finding_count() == 0 ? 0 : 2;
}

}  // namespace capsift::cli
