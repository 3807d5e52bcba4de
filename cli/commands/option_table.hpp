// The command line's options, declared once (as git's parse-options): each
// option's spellings, the kind of value it takes, the name its messages use
// and the commands that take it. The scans of args.hpp read every option
// through this table, so each message follows from an entry:
//   "Missing value for <message name>"          a valued option given last
//   "Unknown option: <word>"                    a word no entry gives the command
//   "Invalid timestamp for <message name>: V"   and the other value kinds' texts
#pragma once

#include <span>
#include <string_view>

namespace capsift::cli {

// The commands that take options.
enum class CommandId : unsigned {
  Tracks,
  Extract,
  Stream,
  Check,
  Bench,
  Encode,
  Export,
  Import,
  Ocr,
  Retime,
  Edit
};

// What follows an option on the command line.
enum class ValueKind {
  None,      // a flag
  Path,      // a file name: bytes, as Linux file names are
  Text,      // any UTF-8 text
  TrackIds,  // a -t list: "3,4"
  Time,      // a --start/--end time
  Playlist,  // a playlist number, 0 to 99999
  Storage,   // auto, local or remote
  Jobs,      // 1 to kMaxJobs
  Strategy,  // auto or sequential
  Edit,      // an edit's value (commands/edit_args.hpp)
  Percent,   // a whole number from 0 to 100
};

enum class OptionId {
  Output,
  Track,
  Start,
  End,
  Playlist,
  Storage,
  Jobs,
  Strategy,
  Lang,
  ForcedOnly,
  MediaServerNames,
  Progress,
  Quiet,
  RawPayloads,
  WithHeader,
  Json,
  Count,
  Playlists,
  NoSync,
  Shift,
  Fps,
  Sync,
  Crop,
  CropTo,
  MoveY,
  Forced,
  From,
  To,
  NoItalics,
  Colours,
  MinConfidence,
  NoFixes,
  Review,
};

struct OptionEntry {
  OptionId id;
  std::string_view short_name;  // "" when there is none
  std::string_view long_name;
  ValueKind kind;
  std::string_view message_name;  // how messages name the option, whichever spelling was given
  unsigned commands;              // a bit per CommandId

  bool taken_by(CommandId command) const {
    return (commands >> static_cast<unsigned>(command) & 1u) != 0;
  }
  bool named(std::string_view word) const {
    return word == long_name || (!short_name.empty() && word == short_name);
  }
};

// Every option, in the order of the help text.
std::span<const OptionEntry> option_table();

// The entry `command` takes under the spelling `word`, or nothing.
const OptionEntry* find_option(std::string_view word, CommandId command);

}  // namespace capsift::cli
