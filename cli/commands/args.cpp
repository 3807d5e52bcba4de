#include "commands/args.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "capsift/output_file.hpp"
#include "capsift/output_names.hpp"
#include "capsift/utf8.hpp"
#include "commands/edit_args.hpp"
#include "commands/option_table.hpp"
#include "commands/usage.hpp"

namespace capsift::cli {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Decodes the code point starting at s[i]; 0xFFFFFFFF when malformed.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& width) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  width = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (width == 0 || i + width > s.size()) {
    width = 1;
    return 0xFFFFFFFF;
  }
  if (width == 1) return c;
  char32_t cp = c & (0x7F >> width);
  for (std::size_t k = 1; k < width; ++k) {
    if ((b(k) & 0xC0) != 0x80) {
      width = 1;
      return 0xFFFFFFFF;
    }
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  return cp;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    std::size_t width = 0;
    if (!is_unicode_space(decode_at(s, 0, width))) break;
    s.remove_prefix(width);
  }
  for (;;) {
    if (s.empty()) return s;
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t width = 0;
    const char32_t c = decode_at(s, start, width);
    if (start + width != s.size() || !is_unicode_space(c)) break;
    s.remove_suffix(width);
  }
  return s;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The walk shared by the option scans: hands each option name to `on_option`
// with a way to fetch its value.
// `base` is the position of args[0] in the whole argument list.
class OptionCursor {
 public:
  OptionCursor(std::span<const std::string> args, std::size_t first, std::size_t base = 0)
      : args_(args), i_(first), base_(base) {}

  bool done() const { return i_ >= args_.size(); }
  const std::string& take() { return args_[i_++]; }
  // The value after an option, or nothing when the option is last.
  const std::string* value() { return done() ? nullptr : &args_[i_++]; }
  // Option names and values other than file names are text: the message
  // for the element taken last when it is not UTF-8.
  std::optional<ArgError> not_text() const {
    const std::string& arg = args_[i_ - 1];
    if (!capsift::utf8_error({reinterpret_cast<const std::uint8_t*>(arg.data()), arg.size()})) {
      return std::nullopt;
    }
    return invalid_utf8_message(base_ + i_ - 1);
  }

 private:
  std::span<const std::string> args_;
  std::size_t i_;
  std::size_t base_;
};

std::string unknown_option(const std::string& arg) {
  return "Unknown option: " + arg + "\n";
}

void set_flag(OptionId id, CommandArgs& out) {
  switch (id) {
    case OptionId::ForcedOnly:
      out.forced_only = true;
      break;
    case OptionId::MediaServerNames:
      out.media_server_names = true;
      break;
    case OptionId::Progress:
    case OptionId::Quiet:
      out.progress = id == OptionId::Progress;
      break;
    case OptionId::RawPayloads:
      out.raw_payloads = true;
      break;
    case OptionId::WithHeader:
      out.with_header = true;
      break;
    case OptionId::Json:
      out.json = true;
      break;
    case OptionId::Count:
      out.count = true;
      break;
    case OptionId::Playlists:
      out.playlists = true;
      break;
    case OptionId::NoSync:
      // A setting of the whole run: every file it writes.
      set_flush_to_disk(false);
      break;
    default:
      break;
  }
}

// Parses `value`, the value given to `option`, into `out`.
std::expected<void, ArgError> store_value(const OptionEntry& option, const std::string& value,
                                          CommandArgs& out) {
  const std::string name(option.message_name);
  switch (option.kind) {
    case ValueKind::None:
      break;
    case ValueKind::Path:
      out.output = value;
      break;
    case ValueKind::Text:
      out.languages = value;
      break;
    case ValueKind::TrackIds: {
      auto ids = try_parse_track_ids(value);
      if (!ids) return std::unexpected("Invalid track ID: " + ids.error() + "\n");
      out.track_ids.insert(out.track_ids.end(), ids->begin(), ids->end());
      break;
    }
    case ValueKind::Time: {
      const auto ms = parse_timestamp(value);
      if (!ms) return std::unexpected("Invalid timestamp for " + name + ": " + value + "\n");
      // A time on the stream: before its start there is nothing to read.
      if (*ms < 0) {
        return std::unexpected("Invalid timestamp for " + name + ": " + value +
                               " (a time on the stream cannot be negative)\n");
      }
      (option.id == OptionId::Start ? out.start_ms : out.end_ms) = *ms;
      break;
    }
    case ValueKind::Playlist: {
      const auto number = parse_playlist_number(value);
      if (!number) {
        return std::unexpected("Invalid value for " + name + ": " + value + " (use 0 to 99999)\n");
      }
      out.playlist = *number;
      break;
    }
    case ValueKind::Storage:
      if (value == "auto") {
        out.storage = Storage::Auto;
      } else if (value == "local") {
        out.storage = Storage::Local;
      } else if (value == "remote") {
        out.storage = Storage::Remote;
      } else {
        return std::unexpected("Unknown storage: " + value + " (use auto, local, remote)\n");
      }
      break;
    case ValueKind::Jobs: {
      const auto jobs = parse_u32(value);
      if (!jobs || *jobs == 0 || *jobs > kMaxJobs) {
        return std::unexpected("Invalid value for " + name + ": " + value + " (use 1 to " +
                               std::to_string(kMaxJobs) + ")\n");
      }
      out.jobs = *jobs;
      break;
    }
    case ValueKind::Strategy:
      if (value != "auto" && value != "sequential") {
        return std::unexpected("Unknown strategy: " + value + " (use auto, sequential)\n");
      }
      out.strategy = value;
      break;
    case ValueKind::Edit:
      if (!out.edit) out.edit.emplace();
      return store_edit_value(option, value, *out.edit);
  }
  return {};
}

// Reads `option`, whose name the cursor has just taken, and its
// value. A value is the next element whatever it looks like; every value
// but a file name must be text.
std::expected<void, ArgError> read_option(const OptionEntry& option, OptionCursor& cur,
                                          CommandArgs& out) {
  if (option.kind == ValueKind::None) {
    set_flag(option.id, out);
    return {};
  }
  const std::string* value = cur.value();
  if (!value)
    return std::unexpected("Missing value for " + std::string(option.message_name) + "\n");
  if (option.kind != ValueKind::Path) {
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
  }
  return store_value(option, *value, out);
}

// The option named by the element just taken, with its value.
std::expected<void, ArgError> read_named_option(const std::string& word, OptionCursor& cur,
                                                CommandId command, CommandArgs& out) {
  if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
  const OptionEntry* option = find_option(word, command);
  if (!option) return std::unexpected(unknown_option(word));
  return read_option(*option, cur, out);
}

// Every element from the cursor on is an option of `command`.
std::expected<void, ArgError> scan_options(OptionCursor& cur, CommandId command, CommandArgs& out) {
  while (!cur.done()) {
    const std::string& word = cur.take();
    if (auto r = read_named_option(word, cur, command, out); !r) return r;
  }
  return {};
}

// The grammar of stream and bench: the input is element 2, the options
// follow it.
std::expected<CommandArgs, ArgError> scan_after_input(std::span<const std::string> args,
                                                      CommandId command) {
  CommandArgs opts;
  if (args.size() > 2) opts.inputs.push_back(args[2]);
  OptionCursor cur(args, 3);
  if (auto r = scan_options(cur, command, opts); !r) return std::unexpected(std::move(r.error()));
  return opts;
}

}  // namespace

std::optional<unsigned> parse_playlist_number(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  const auto value = parse_u32(text);
  if (!value || text[0] == '+') return std::nullopt;
  return *value;
}

std::string invalid_utf8_message(std::size_t position) {
  return "Invalid argument " + std::to_string(position) + ": not valid UTF-8\n";
}

std::expected<std::vector<std::uint32_t>, std::string> try_parse_track_ids(std::string_view text) {
  std::vector<std::uint32_t> ids;
  for (std::size_t begin = 0;;) {
    const std::size_t comma = text.find(',', begin);
    const std::string_view piece = trim_unicode(text.substr(
        begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin));
    const auto id = parse_u32(piece);
    if (!id) return std::unexpected(std::string(piece));
    ids.push_back(*id);
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  return ids;
}

std::vector<std::uint32_t> parse_track_ids(std::string_view text) {
  auto ids = try_parse_track_ids(text);
  if (!ids) exit_with_message("Invalid track ID: " + ids.error() + "\n");
  return std::move(*ids);
}

namespace {

// The grammar of check, export, import and ocr: options before, between or
// after the file names. An element that begins with "-" (other than "-"
// itself) is an option and "--" makes every later element a file name; the
// other elements are the inputs, up to `max_inputs`, and one more is read
// as an option (an unknown option, or one that is not text). With no input
// the error is the command's usage.
std::expected<CommandArgs, ArgError> scan_anywhere(std::span<const std::string> args,
                                                   CommandId command, std::size_t max_inputs,
                                                   std::string_view usage) {
  CommandArgs opts;
  bool files_only = false;
  OptionCursor cur(args, 2);
  while (!cur.done()) {
    const std::string& word = cur.take();
    const bool file = files_only || !word.starts_with('-') || word == "-";
    if (file && opts.inputs.size() < max_inputs) {
      opts.inputs.push_back(word);
    } else if (!files_only && word == "--") {
      files_only = true;
    } else if (auto r = read_named_option(word, cur, command, opts); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  if (opts.inputs.empty()) return std::unexpected(std::string(usage));
  return opts;
}

// A name template (several inputs, a folder, fields, --media-server-names)
// writes several files, so never to standard output, and its fields must
// be known.
std::optional<ArgError> template_problem(const CommandArgs& opts) {
  if (!opts.uses_template()) return std::nullopt;
  const std::string& output = *opts.output;
  if (output == kStdoutPath) return "Cannot write several files to standard output (-o -)\n";
  return template_error(output);
}

}  // namespace

bool CommandArgs::uses_template() const {
  return inputs.size() > 1 || uses_name_template(output.value_or(""), media_server_names);
}

ExtractOptions library_options(const ReadArgs& args) {
  ExtractOptions options;
  options.tracks = args.track_ids;
  options.start_ms = args.start_ms;
  options.end_ms = args.end_ms;
  options.forced_only = args.forced_only;
  options.playlist = args.playlist;
  options.storage = args.storage;
  options.threads = args.threads;
  options.note = [](const std::string& text) {
    const std::string line = "Note: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
  return options;
}

namespace {

// The words of an extract command, before the check of several inputs.
std::expected<CommandArgs, ArgError> scan_extract_words(std::span<const std::string> args,
                                                        CommandId command) {
  CommandArgs opts;
  std::size_t first = 3;
  if (args.size() > 2) opts.inputs.push_back(args[2]);
  while (first < args.size() && !args[first].starts_with('-')) opts.inputs.push_back(args[first++]);
  OptionCursor cur(args, first);
  if (auto r = scan_options(cur, command, opts); !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (command != CommandId::Extract) {
    if (auto problem = edit_args_problem(opts.edit)) return std::unexpected(std::move(*problem));
  }
  if (!opts.output && !opts.media_server_names) return std::unexpected("Missing -o <output.sup>\n");
  if (!opts.output) opts.output.emplace();
  if (auto bad = template_problem(opts)) return std::unexpected(std::move(*bad));
  return opts;
}

}  // namespace

std::expected<CommandArgs, ArgError> scan_extract_options(std::span<const std::string> args,
                                                          CommandId command) {
  auto scanned = scan_extract_words(args, command);
  // Several inputs need names of their own. Without them (no folder, no
  // name template, no --media-server-names), a second file name is an
  // unknown option, and the first error of the scan.
  if (args.size() > 3 && !args[3].starts_with('-')) {
    bool named = false;
    for (std::size_t i = 4; i < args.size(); ++i) {
      const bool output = (args[i - 1] == "-o" || args[i - 1] == "--output") &&
                          (names_folder(args[i]) || args[i].find('{') != std::string::npos);
      named = named || output || args[i] == "--media-server-names";
    }
    if (!named) return std::unexpected(unknown_option(args[3]));
  }
  return scanned;
}

std::expected<CommandArgs, ArgError> scan_tracks_args(std::span<const std::string> args) {
  CommandArgs opts;
  if (args.size() == 3) {
    opts.inputs.push_back(args[2]);
    return opts;
  }
  bool files_only = false;
  OptionCursor cur(args, 2);
  while (!cur.done()) {
    const std::string& word = cur.take();
    if (files_only || !word.starts_with('-') || word == "-") {
      opts.inputs.push_back(word);
    } else if (word == "--") {
      files_only = true;
    } else if (auto r = read_named_option(word, cur, CommandId::Tracks, opts); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  if (opts.inputs.empty()) return std::unexpected(std::string(kTracksUsage));
  return opts;
}

std::expected<CommandArgs, ArgError> scan_stream_options(std::span<const std::string> args) {
  return scan_after_input(args, CommandId::Stream);
}

std::expected<CommandArgs, ArgError> scan_check_options(std::span<const std::string> args) {
  return scan_anywhere(args, CommandId::Check, 1, kCheckUsage);
}

std::expected<CommandArgs, ArgError> scan_bench_options(std::span<const std::string> args) {
  return scan_after_input(args, CommandId::Bench);
}

std::expected<CommandArgs, ArgError> scan_encode_options(std::span<const std::string> args) {
  CommandArgs opts;
  OptionCursor cur(args, 0, 2);
  if (auto r = scan_options(cur, CommandId::Encode, opts); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return opts;
}

std::expected<CommandArgs, ArgError> scan_export_options(std::span<const std::string> args) {
  auto opts = scan_anywhere(args, CommandId::Export, kMaxInputs, kExportUsage);
  if (opts && !opts->output) return std::unexpected("Missing -o <dir>\n");
  return opts;
}

std::expected<CommandArgs, ArgError> scan_import_options(std::span<const std::string> args) {
  auto opts = scan_anywhere(args, CommandId::Import, 1, kImportUsage);
  if (opts && !opts->output) return std::unexpected("Missing -o <output.sup>\n");
  return opts;
}

std::expected<CommandArgs, ArgError> scan_ocr_options(std::span<const std::string> args) {
  auto opts = scan_anywhere(args, CommandId::Ocr, kMaxInputs, kOcrUsage);
  if (!opts) return opts;
  if (!opts->output && !opts->media_server_names) {
    return std::unexpected("Missing -o <output.srt>\n");
  }
  if (!opts->output) opts->output.emplace();
  if (auto bad = template_problem(*opts)) return std::unexpected(std::move(*bad));
  return opts;
}

void exit_with_message(std::string_view message) {
  std::fflush(stdout);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::exit(1);
}

const std::string& require_input(std::span<const std::string> args, std::string_view usage) {
  if (args.size() < 3) exit_with_message(usage);
  return args[2];
}

}  // namespace capsift::cli
