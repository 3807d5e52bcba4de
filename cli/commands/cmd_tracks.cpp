// tracks: one line per PGS track with its language, container and flags, for
// one file or several; or, with --json, one JSON document for all of them.
#include <algorithm>
#include <cstdio>

#include "capsift/api.hpp"
#include "capsift/ticks.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "commands/usage.hpp"
#include "ndjson/ndjson_write.hpp"

namespace capsift::cli {
namespace {

// Builds one indented text line per track; optional fields appear only when known, default and
// forced only when known to be true, and has_cues whenever it is known, as either true or false.
std::string track_line(const PgsTrackInfo& t) {
  std::string line = "  Track " + std::to_string(t.track_id) +
                     ": language=" + printable(language_or_unknown(t.language)) +
                     ", format=" + std::string(to_string(t.container));
  if (t.name) line += ", name=\"" + printable(*t.name) + "\"";
  if (t.is_default.value_or(false)) line += ", default";
  if (t.is_forced.value_or(false)) line += ", forced";
  if (t.display_set_count) line += ", display_sets=" + std::to_string(*t.display_set_count);
  if (t.has_cues) line += std::string(", has_cues=") + (*t.has_cues ? "true" : "false");
  return line + "\n";
}

// One track of the JSON document. The id is also given under the name the
// container has for it: Matroska's TrackNumber, a transport stream's PID.
// A time in milliseconds as H:MM:SS.mmm.
std::string clock_time(double ms) {
  // Adding 0.5 rounds to the nearest millisecond; for example 3723456.6 ms becomes 3723457,
  // printed as 1:02:03.457, with hours unpadded and minutes, seconds and milliseconds zero-padded.
  const std::uint64_t total = saturating_u64(ms + 0.5);
  // Forty-eight bytes hold the largest hour count a 64-bit total can give plus the ":MM:SS.mmm"
  // tail and the terminator.
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu",
                static_cast<unsigned long long>(total / 3'600'000),
                static_cast<unsigned long long>(total / 60'000 % 60),
                static_cast<unsigned long long>(total / 1000 % 60),
                static_cast<unsigned long long>(total % 1000));
  return text;
}

// The line under a track's line with --count: "    61 display sets,
// 12 forced, 0:00:01.001 to 0:01:00.000".
std::string count_line(const TrackCounts& c) {
  std::string line = "    " + std::to_string(c.display_sets) + " display sets, " +
                     std::to_string(c.forced_display_sets) + " forced";
  // The time range is printed only when both ends are known; otherwise the line stops after the
  // forced count.
  if (c.first_ms && c.last_ms)
    line += ", " + clock_time(*c.first_ms) + " to " + clock_time(*c.last_ms);
  return line + "\n";
}

// Gives null when no counts were taken or no entry has this track id, so callers can treat "not
// counted" and "no counts at all" alike; the pointer stays valid only while the vector lives.
const TrackCounts* counts_of(const std::vector<TrackCounts>* counts, std::uint32_t id) {
  if (!counts) return nullptr;
  const auto found = std::ranges::find(*counts, id, &TrackCounts::track_id);
  return found == counts->end() ? nullptr : &*found;
}

void append_ms_or_null(std::string& out, std::optional<double> ms) {
  if (ms) {
    append_ms(out, *ms);
  } else {
    out += "null";
  }
}

// Writes one JSON object per track; unknown optional values become JSON null rather than being
// left out, so every object has the same keys apart from the container-specific id key and the
// count fields.
void append_track_json(std::string& out, const PgsTrackInfo& t, const TrackCounts* counted) {
  out += "{\"id\":";
  append_uint(out, t.track_id);
  // A Sup input has no container id, so it gets neither track_number nor pid.
  switch (t.container) {
    case ContainerFormat::Matroska:
      out += ",\"track_number\":";
      append_uint(out, t.track_id);
      break;
    case ContainerFormat::M2ts:
    case ContainerFormat::TransportStream:
    case ContainerFormat::Playlist:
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
  // Counted figures take precedence over what the container reported, and the value is null when
  // neither is known.
  append_uint_or_null(out, counted ? std::optional(counted->display_sets) : t.display_set_count);
  out += ",\"indexed\":";
  append_bool_or_null(out, t.has_cues);
  // These three keys appear only with --count, when counts exist for this track.
  if (counted) {
    out += ",\"forced_display_sets\":";
    append_uint(out, counted->forced_display_sets);
    out += ",\"first_ms\":";
    append_ms_or_null(out, counted->first_ms);
    out += ",\"last_ms\":";
    append_ms_or_null(out, counted->last_ms);
  }
  out += "}";
}

// A failed file still yields a full object: container null, an empty tracks array and the error
// text, while a success has error null, so a reader can check error alone.
void append_file_json(std::string& out, const std::string& path,
                      const Result<FileDescription>& described,
                      const std::vector<TrackCounts>* counts) {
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
      // A comma goes before every element but the first, keeping the array valid JSON.
      if (i) out += ",";
      append_track_json(out, described->tracks[i],
                        counts_of(counts, described->tracks[i].track_id));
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

void print_text_block(const std::vector<PgsTrackInfo>& tracks,
                      const std::vector<TrackCounts>* counts) {
  // An input without PGS tracks prints a notice instead of an empty header.
  if (tracks.empty()) {
    print("No PGS tracks found.\n");
    return;
  }
  print("PGS tracks found:\n");
  for (const auto& t : tracks) {
    print(track_line(t));
    if (const TrackCounts* c = counts_of(counts, t.track_id)) print(count_line(*c));
  }
}

// The file's description and, with --count, its counts; a failure of
// either is the file's.
struct Listed {
  Result<FileDescription> described;
  std::optional<std::vector<TrackCounts>> counts;
};

// Counting runs only when the description succeeded and --count was given.
Listed list_file(const std::string& input, bool count, std::optional<unsigned> playlist) {
  Listed listed{describe_file(input, playlist), std::nullopt};
  if (!listed.described || !count) return listed;
  auto counts = count_track_display_sets(input, playlist);
  // A counting failure replaces the description with that error, so the whole file counts as
  // failed and counts stay empty.
  if (!counts) {
    listed.described = fail(std::move(counts.error()));
  } else {
    listed.counts = std::move(*counts);
  }
  return listed;
}

std::string playlist_name(unsigned number) {
  char name[16];
  // The number is zero-padded to five digits, so 800 becomes "00800.mpls"; sixteen bytes fit a
  // ten-digit number plus the padding, suffix and terminator.
  std::snprintf(name, sizeof name, "%05u.mpls", number);
  return name;
}

// "  00800.mpls: 1:52:03.120, clips 00001+00002, PG en fr unknown"
std::string playlist_line(const PlaylistSummary& p) {
  std::string line = "  " + playlist_name(p.number) + ": " + clock_time(p.duration_ms) + ", clips ";
  for (std::size_t i = 0; i < p.clips.size(); ++i) {
    if (i) line += '+';
    line += printable(p.clips[i]);
  }
  line += ", PG";
  // An empty language list prints "none" so the line never ends in a bare "PG".
  if (p.pg_languages.empty()) line += " none";
  for (const auto& language : p.pg_languages) {
    line += ' ';
    line += printable(language_or_unknown(language));
  }
  if (p.multi_angle) line += ", multi-angle";
  return line + "\n";
}

void append_playlist_json(std::string& out, const PlaylistSummary& p) {
  out += "{\"number\":";
  append_uint(out, p.number);
  out += ",\"file\":";
  append_json_string(out, playlist_name(p.number));
  out += ",\"duration_ms\":";
  append_ms(out, p.duration_ms);
  out += ",\"clips\":[";
  for (std::size_t i = 0; i < p.clips.size(); ++i) {
    if (i) out += ",";
    append_json_string(out, p.clips[i]);
  }
  out += "],\"pg_languages\":[";
  for (std::size_t i = 0; i < p.pg_languages.size(); ++i) {
    if (i) out += ",";
    if (p.pg_languages[i]) {
      append_json_string(out, *p.pg_languages[i]);
    } else {
      out += "null";
    }
  }
  out += "],\"multi_angle\":";
  out += p.multi_angle ? "true" : "false";
  out += "}";
}

// tracks --playlists: each input's playlists, as text or one JSON document.
Result<void> list_playlists(const CommandArgs& opts) {
  // With a single input and text output, a failure is returned as the command's error instead of
  // being reported and skipped.
  if (opts.inputs.size() == 1 && !opts.json) {
    auto listed = list_disc_playlists(opts.inputs.front());
    if (!listed) return fail(std::move(listed.error()));
    print(listed->empty() ? "No playlists found.\n" : "Playlists found:\n");
    for (const PlaylistSummary& p : *listed) print(playlist_line(p));
    return {};
  }
  // The JSON document is built whole in memory and printed once after every input has been read.
  std::string json = "{\"schema\":1,\"files\":[";
  for (std::size_t i = 0; i < opts.inputs.size(); ++i) {
    const std::string& input = opts.inputs[i];
    const auto listed = list_disc_playlists(input);
    // Each failure is reported in both modes; in JSON it is also carried in the file's error
    // field, and in text the failed input gets no block.
    if (!listed) report_file_failure(input, listed.error());
    if (opts.json) {
      if (i) json += ",";
      json += "{\"path\":";
      append_json_string(json, input);
      json += ",\"playlists\":[";
      // A failed listing still emits an empty playlists array, so each file object keeps the same
      // shape.
      if (listed) {
        for (std::size_t k = 0; k < listed->size(); ++k) {
          if (k) json += ",";
          append_playlist_json(json, (*listed)[k]);
        }
      }
      json += "],\"error\":";
      if (listed) {
        json += "null";
      } else {
        append_json_string(json, listed.error().to_string());
      }
      json += "}";
    } else if (listed) {
      print(printable(input) + ":\n");
      print(listed->empty() ? "No playlists found.\n" : "Playlists found:\n");
      for (const PlaylistSummary& p : *listed) print(playlist_line(p));
    }
  }
  // The closing brackets finish both the files array and the top-level object opened before the
  // loop.
  if (opts.json) print(json + "]}\n");
  return {};
}

}  // namespace

Result<void> cmd_tracks(std::span<const std::string> args) {
  const CommandArgs opts = or_exit(scan_tracks_args(args));
  // --playlists takes over the whole command, so the track options are not used on that path.
  if (opts.playlists) return list_playlists(opts);
  // The single-input text case returns the error itself, unlike the loop below, which reports each
  // failure and carries on to the next input.
  if (opts.inputs.size() == 1 && !opts.json) {
    Listed listed = list_file(opts.inputs.front(), opts.count, opts.playlist);
    if (!listed.described) return fail(std::move(listed.described.error()));
    print_text_block(listed.described->tracks, listed.counts ? &*listed.counts : nullptr);
    return {};
  }
  // Every file is listed, whatever happened to the others; each failure is
  // one "Error: <file>: ..." line, and the status tells that one failed.
  std::string json = "{\"schema\":1,\"files\":[";
  for (std::size_t i = 0; i < opts.inputs.size(); ++i) {
    const std::string& input = opts.inputs[i];
    const Listed listed = list_file(input, opts.count, opts.playlist);
    // The pointer is null without --count or when counting failed, which makes the JSON and text
    // writers leave out count fields and count lines.
    const auto* counts = listed.counts ? &*listed.counts : nullptr;
    if (!listed.described) report_file_failure(input, listed.described.error());
    if (opts.json) {
      if (i) json += ",";
      append_file_json(json, input, listed.described, counts);
    } else if (listed.described) {
      print(printable(input) + ":\n");
      print_text_block(listed.described->tracks, counts);
    }
  }
  if (opts.json) print(json + "]}\n");
  return {};
}

}  // namespace capsift::cli
