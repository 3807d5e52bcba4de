// tracks: one line per PGS track with its language, container and flags.
#include "capsift/api.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "commands/usage.hpp"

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

}  // namespace

Result<void> cmd_tracks(std::span<const std::string> args) {
  const std::string& input = require_input(args, kTracksUsage);
  auto tracks = list_pgs_tracks(input);
  if (!tracks) return fail(std::move(tracks.error()));
  if (tracks->empty()) {
    print("No PGS tracks found.\n");
    return {};
  }
  print("PGS tracks found:\n");
  for (const auto& t : *tracks) print(track_line(t));
  return {};
}

}  // namespace capsift::cli
