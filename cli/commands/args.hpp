// Command-line argument parsing: time values, track lists and the option
// scans of the extract, stream, bench, encode, export and import commands.
//
// The argument list is the whole process argument vector: element 0 is the
// program name, element 1 the command word, element 2 the input file (for
// tracks, extract, stream, bench, export and import), options from element 3
// on. Every option is compared exactly; an option that takes a value consumes
// the next element whatever it looks like, so "-o -t" names the output file
// "-t".
//
// File names (the input, the -o value) are taken as the bytes given, as
// Linux file names are; every other element must be UTF-8 text, else the
// scan fails with "Invalid argument N: not valid UTF-8" (N its position).
//
// Scans stop at the first error and return the complete one-line message
// (ending in "\n") that the tool prints before it exits with status 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/edit.hpp"
#include "capsift/options.hpp"
#include "capsift/time_text.hpp"  // parse_timestamp
#include "commands/option_table.hpp"

namespace capsift::cli {

// A -t value: comma-separated unsigned 32-bit ids, each trimmed of Unicode
// white space and optionally led by "+". On a bad item, the trimmed item.
std::expected<std::vector<std::uint32_t>, std::string> try_parse_track_ids(std::string_view text);

// As try_parse_track_ids, but a bad item prints "Invalid track ID: <item>"
// and ends the process with status 1.
std::vector<std::uint32_t> parse_track_ids(std::string_view text);

// The most files `extract -j` works on at once: each is a reading with its
// own threads and buffers, and past a few dozen a disk or a share only
// queues them.
inline constexpr unsigned kMaxJobs = 64;

// No bound of its own on the input files a command takes: the argument list
// is bounded by the kernel.
inline constexpr std::size_t kMaxInputs = static_cast<std::size_t>(-1);

// What a command reads: the tracks, the time range and how to read the
// input. Extract, stream, export and ocr take these options alike.
struct ReadArgs {
  std::vector<std::uint32_t> track_ids;  // -t / --track, appended in order
  std::optional<double> start_ms;        // --start
  std::optional<double> end_ms;          // --end
  bool forced_only = false;              // --forced-only: what shows forced subtitles alone
  std::optional<unsigned> playlist;      // --playlist: a disc folder's playlist number
  Storage storage = Storage::Auto;       // --storage
  // The reading's thread budget (capsift/threads.hpp), not an option: a
  // share of the cores when -j reads several files at once.
  unsigned threads = 0;

  bool has_time_range() const { return start_ms || end_ms; }
};

// Where and how a command writes its files.
struct WriteArgs {
  std::optional<std::string> output;  // -o / --output, the last one given
  bool media_server_names = false;    // --media-server-names
  // -j / --jobs: files extracted at once (extract, default 1); engines at
  // work (ocr, default one per core).
  std::optional<unsigned> jobs;
  // --progress (on) and --quiet (off), the last one given; absent: on when
  // standard error is a terminal and the work is long.
  std::optional<bool> progress;
};

// A command's scanned arguments: its input files and every option of the
// table (option_table.hpp) the command takes; the others keep their
// defaults.
struct CommandArgs : ReadArgs, WriteArgs {
  // The input files. extract: element 2, then every element after it up
  // to the first option ("-..."), so `extract A B C -o DIR/` names three;
  // with a plain -o (no field, not a folder) a second one is an unknown
  // option.
  std::vector<std::string> inputs;
  bool json = false;                     // --json
  bool count = false;                    // --count
  bool playlists = false;                // --playlists: a disc folder's playlists, not its tracks
  bool raw_payloads = false;             // --raw-payloads
  bool with_header = false;              // --with-header
  std::string strategy = "auto";         // -s / --strategy: "auto" or "sequential"
  std::optional<std::string> languages;  // --lang: Tesseract's names, "+" between several
  // retime and edit: the edit options given; nothing when none was.
  std::optional<Edit> edit;

  // Whether output names come from a name template (output_names.hpp):
  // several inputs, --media-server-names, a -o with "{...}" fields or one
  // naming a folder ("DIR/").
  bool uses_template() const;
};

using ArgError = std::string;

// "Invalid argument <position>: not valid UTF-8\n".
std::string invalid_utf8_message(std::size_t position);

// Scan the options of `args` (the whole argument list) from element 3 on.
// extract also requires an output path ("Missing -o <output.sup>"), except
// with --media-server-names (the files then go beside their inputs), and a
// valid name template where one is used. retime and edit take extract's
// grammar and options and the edit options, and require at least one edit
// (commands/edit_args.hpp).
std::expected<CommandArgs, ArgError> scan_extract_options(std::span<const std::string> args,
                                                          CommandId command = CommandId::Extract);
// A --playlist value: a playlist number, 0 to 99999 (its file name's five
// digits); nothing otherwise.
std::optional<unsigned> parse_playlist_number(std::string_view text);

// tracks: with one argument after the command word, that is the file,
// whatever it looks like. With more, "--json", "--count", "--playlists" and
// "--playlist N" are options, "--" makes
// every later element a file, another element beginning with "-" is an
// unknown option, and the rest are files (at least one).
std::expected<CommandArgs, ArgError> scan_tracks_args(std::span<const std::string> args);
std::expected<CommandArgs, ArgError> scan_stream_options(std::span<const std::string> args);
// check, export, import and ocr take their options before or after the
// file names; check and import take one file, export and ocr several.
// check: -t and --json.
std::expected<CommandArgs, ArgError> scan_check_options(std::span<const std::string> args);
std::expected<CommandArgs, ArgError> scan_bench_options(std::span<const std::string> args);
// export and import require -o ("Missing -o <dir>", "Missing -o <output.sup>").
std::expected<CommandArgs, ArgError> scan_export_options(std::span<const std::string> args);
std::expected<CommandArgs, ArgError> scan_import_options(std::span<const std::string> args);
// ocr requires -o ("Missing -o <output.srt>") except with
// --media-server-names; --lang takes Tesseract's language names.
std::expected<CommandArgs, ArgError> scan_ocr_options(std::span<const std::string> args);
// encode's options start right away: `args` begins at element 2.
std::expected<CommandArgs, ArgError> scan_encode_options(std::span<const std::string> args);

// The library's options for a command's -t, --start, --end, --forced-only,
// --playlist and --storage (extract, stream, export and ocr share them).
ExtractOptions library_options(const ReadArgs& args);

// Writes `message` to standard error and ends the process with status 1.
[[noreturn]] void exit_with_message(std::string_view message);

// The input file of extract, stream and bench (element 2); when it is
// missing, prints `usage` and ends the process with status 1.
const std::string& require_input(std::span<const std::string> args, std::string_view usage);

// Unwraps a scan result, ending the process with its message on failure.
template <class T>
T or_exit(std::expected<T, ArgError> scanned) {
  if (!scanned) exit_with_message(scanned.error());
  return std::move(*scanned);
}

}  // namespace capsift::cli
