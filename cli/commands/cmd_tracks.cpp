// tracks: one line per PGS track with its language, container and flags, for
// one file or several; or, with --json, one JSON document for all of them.
#include "capsift/api.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "commands/usage.hpp"
#include "ndjson/ndjson_write.hpp"

namespace capsift::cli {
namespace {

std::string track_line(const PgsTrackInfo& t) {
  std::string line = "  Track " + std::to_string(t.track_id) +
                     ": language=" + language_or_unknown(t.language) +
                     ", format=" + std::string(to_string(t.container));
  if (t.name) line += ", name=\"" + *t.name + "\"";
  if (t.is_default.value_or(false)) line += ", default";
  if (t.is_forced.value_or(false)) line += ", forced";
  if (t.display_set_count) line += ", display_sets=" + std::to_string(*t.display_set_count);
  if (t.has_cues) line += std::string(", has_cues=") + (*t.has_cues ? "true" : "false");
  return line + "\n";
}

// One track of the JSON document. The id is also given under the name the
// container has for it: Matroska's TrackNumber, a transport stream's PID.
void append_track_json(std::string& out, const PgsTrackInfo& t) {
  out += "{\"id\":";
  append_uint(out, t.track_id);
  switch (t.container) {
    case ContainerFormat::Matroska:
      out += ",\"track_number\":";
      append_uint(out, t.track_id);
      break;
    case ContainerFormat::M2ts:
    case ContainerFormat::TransportStream:
      out += ",\"pid\":";
      append_uint(out, t.track_id);
      break;
    case ContainerFormat::Sup:
      break;
  }
  const auto text_or_null = [&](const std::optional<std::string>& text) {
    if (text) {
      append_json_string(out, *text);
    } else {
      out += "null";
    }
  };
  out += ",\"language\":";
  text_or_null(t.language);
  out += ",\"name\":";
  text_or_null(t.name);
  out += ",\"default\":";
  append_bool_or_null(out, t.is_default);
  out += ",\"forced\":";
  append_bool_or_null(out, t.is_forced);
  out += ",\"display_sets\":";
  append_uint_or_null(out, t.display_set_count);
  out += ",\"indexed\":";
  append_bool_or_null(out, t.has_cues);
  out += "}";
}

void append_file_json(std::string& out, const std::string& path,
                      const Result<FileDescription>& described) {
  out += "{\"path\":";
  append_json_string(out, path);
  out += ",\"container\":";
  if (described) {
    append_json_string(out, described->container);
  } else {
    out += "null";
  }
  out += ",\"tracks\":[";
  if (described) {
    for (std::size_t i = 0; i < described->tracks.size(); ++i) {
      if (i) out += ",";
      append_track_json(out, described->tracks[i]);
    }
  }
  out += "],\"error\":";
  if (described) {
    out += "null";
  } else {
    append_json_string(out, described.error().to_string());
  }
  out += "}";
}

void print_text_block(const std::vector<PgsTrackInfo>& tracks) {
  if (tracks.empty()) {
    print("No PGS tracks found.\n");
    return;
  }
  print("PGS tracks found:\n");
  for (const auto& t : tracks) print(track_line(t));
}

}  // namespace

Result<void> cmd_tracks(std::span<const std::string> args) {
  const TracksArgs opts = or_exit(scan_tracks_args(args));
  if (opts.inputs.size() == 1 && !opts.json) {
    auto tracks = list_pgs_tracks(opts.inputs.front());
    if (!tracks) return fail(std::move(tracks.error()));
    print_text_block(*tracks);
    return {};
  }
  // Every file is listed, whatever happened to the others; each failure is
  // one "Error: <file>: ..." line, and the status tells that one failed.
  std::string json = "{\"schema\":1,\"files\":[";
  for (std::size_t i = 0; i < opts.inputs.size(); ++i) {
    const std::string& input = opts.inputs[i];
    auto described = describe_file(input);
    if (!described) report_file_failure(input, described.error());
    if (opts.json) {
      if (i) json += ",";
      append_file_json(json, input, described);
    } else if (described) {
      print(input + ":\n");
      print_text_block(described->tracks);
    }
  }
  if (opts.json) print(json + "]}\n");
  return {};
}

}  // namespace capsift::cli
