// encode: NDJSON records (the output of `capsift stream`) from standard
// input back into .sup files.
//
// Every "display_set" record is rebuilt through the DisplaySetBuilder and
// kept, grouped by track in order of first appearance; "tracks" records are
// passed over and any other type is reported and passed over. All of the
// input is read before any file is written, so a bad record anywhere leaves
// no output behind. One track is written to the -o path itself, several to
// <stem>_track<id>.<ext> beside it, each through an OutputFile (a file is
// replaced only once complete); "-o -" writes one track to standard output.
// Messages go to standard error.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "capsift/api.hpp"
#include "capsift/output_file.hpp"
#include "capsift/output_names.hpp"
#include "capsift/sup_writer.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/usage.hpp"
#include "ndjson/encode_record.hpp"
#include "ndjson/line_reader.hpp"
#include "ndjson/ndjson_fields.hpp"

namespace capsift::cli {
namespace {

constexpr std::string_view kSeveralTracksToStdout =
    "Cannot write several tracks to standard output (-o -)\n";

void say(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Length of the white space (Unicode White_Space, in UTF-8) at `at`; 0 when
// there is none.
std::size_t space_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const unsigned c = byte(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;  // NEL, NBSP
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;    // U+1680
  if (c == 0xE2 && byte(1) == 0x80) {
    const unsigned t = byte(2);
    if ((t >= 0x80 && t <= 0x8A) || t == 0xA8 || t == 0xA9 || t == 0xAF) return 3;
  }
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The offset of the first byte that is not white space; the size when the
// line is all white space.
std::size_t first_non_space(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t n = space_length(line, at);
    if (n == 0) break;
    at += n;
  }
  return at;
}

// The display sets read so far, per track in order of first appearance.
class Tracks {
 public:
  void add(std::uint64_t track_id, DisplaySet set) {
    auto [it, inserted] = index_.try_emplace(track_id, tracks_.size());
    if (inserted) tracks_.emplace_back(track_id, std::vector<DisplaySet>{});
    tracks_[it->second].second.push_back(std::move(set));
    ++total_;
  }

  const std::vector<std::pair<std::uint64_t, std::vector<DisplaySet>>>& list() const {
    return tracks_;
  }
  std::uint64_t total() const { return total_; }

 private:
  std::vector<std::pair<std::uint64_t, std::vector<DisplaySet>>> tracks_;
  std::unordered_map<std::uint64_t, std::size_t> index_;
  std::uint64_t total_ = 0;
};

struct Input {
  Tracks tracks;
  std::uint64_t skipped = 0;  // display sets with a null composition
};

// Handles one line; errors end the command.
Result<void> read_line(std::string_view line, std::uint64_t n, Input& input) {
  const std::size_t start = first_non_space(line);
  if (start == line.size()) return {};
  auto parsed = json_parse_value(line, start);
  if (!parsed) return fail(PgsError::encoding_error(at_line(n, parsed.error())));
  const JsonValue* type = parsed->value.find("type");
  const std::string* name = type != nullptr ? type->as_string() : nullptr;
  if (name == nullptr) return fail(PgsError::encoding_error(at_line(n, "missing 'type' field")));
  if (*name == "tracks") return {};
  if (*name != "display_set") {
    say(at_line(n, "skipping unknown type '" + *name + "'\n"));
    return {};
  }
  auto encoded = encode_display_set(parsed->value, n);
  if (!encoded) return fail(std::move(encoded.error()));
  if (!*encoded) {
    say(at_line(n, "skipping display set with null composition\n"));
    ++input.skipped;
    return {};
  }
  if (!(*encoded)->note.empty()) say((*encoded)->note + "\n");
  input.tracks.add((*encoded)->track_id, std::move((*encoded)->display_set));
  return {};
}

// Writes one track's display sets to `path` through an OutputFile and
// returns the size of the file written.
Result<std::uint64_t> write_track(std::uint64_t id, const std::vector<DisplaySet>& sets,
                                  const std::string& path) {
  auto out = OutputFile::open(path, "track" + std::to_string(id));
  if (!out) return fail(std::move(out.error()));
  auto writer = SupWriter::over_fd(out->take_fd());
  for (const auto& set : sets) {
    if (auto r = writer.write(set); !r) return fail(std::move(r.error()));
  }
  if (auto r = writer.finish(); !r) return fail(std::move(r.error()));
  if (auto r = out->commit(); !r) return fail(std::move(r.error()));
  return out->size();
}

Result<void> write_tracks(const Tracks& tracks, const std::string& output) {
  const auto& list = tracks.list();
  if (list.size() == 1) {
    const auto& [id, sets] = list.front();
    auto size = write_track(id, sets, output);
    if (!size) return fail(std::move(size.error()));
    say("Encoded " + std::to_string(sets.size()) + " display sets (track " + std::to_string(id) +
        ") to " + output + " (" + std::to_string(*size) + " bytes)\n");
    return {};
  }
  if (output == kStdoutPath) exit_with_message(kSeveralTracksToStdout);
  const OutputNaming naming = split_output_path(output);
  for (const auto& [id, sets] : list) {
    const std::string path = naming.track_path(id);
    auto size = write_track(id, sets, path);
    if (!size) return fail(std::move(size.error()));
    say("  Track " + std::to_string(id) + " -> " + path + " (" + std::to_string(sets.size()) +
        " display sets, " + std::to_string(*size) + " bytes)\n");
  }
  say("Encoded " + std::to_string(tracks.total()) + " display sets across " +
      std::to_string(list.size()) + " tracks\n");
  return {};
}

}  // namespace

Result<void> cmd_encode(std::span<const std::string> args) {
  if (args.empty()) exit_with_message(kEncodeUsage);
  const CommandArgs opts = or_exit(scan_encode_options(args));
  // Every argument is either -o with its value or refused above.
  const std::string output = opts.output.value_or("");

  Input input;
  LineReader reader(0);
  for (std::uint64_t n = 1;; ++n) {
    auto line = reader.next();
    if (!line) return fail(std::move(line.error()));
    if (!*line) break;
    if (auto r = read_line(**line, n, input); !r) return r;
  }

  if (input.tracks.total() == 0) {
    say("No display sets found in input.\n");
    return {};
  }
  if (auto r = write_tracks(input.tracks, output); !r) return r;
  if (input.skipped > 0) {
    say("Skipped " + std::to_string(input.skipped) + " display sets with null composition\n");
  }
  return {};
}

}  // namespace capsift::cli
