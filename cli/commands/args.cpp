#include "commands/args.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "capsift/utf8.hpp"
#include "commands/usage.hpp"
#include "output/output_file.hpp"
#include "output/output_names.hpp"

namespace capsift::cli {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One part of a time: the whole text must be a float literal. strtod would
// also take leading blanks, hex and "nan(...)", so the grammar is checked
// first and strtod only converts.
std::optional<double> parse_float(std::string_view part) {
  std::string_view body = part;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (equals_ignoring_case(body, "nan"))
    return negative ? -std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    if (i == exp_start) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  const std::string copy(part);
  return std::strtod(copy.c_str(), nullptr);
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

// The value of --playlist, taken from the cursor.
std::expected<unsigned, ArgError> scan_playlist_value(OptionCursor& cur) {
  const std::string* v = cur.value();
  if (!v) return std::unexpected("Missing value for --playlist\n");
  if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
  const auto number = parse_playlist_number(*v);
  if (!number)
    return std::unexpected("Invalid value for --playlist: " + *v + " (use 0 to 99999)\n");
  return *number;
}

// The value of --storage, taken from the cursor.
std::expected<Storage, ArgError> scan_storage_value(OptionCursor& cur) {
  const std::string* v = cur.value();
  if (!v) return std::unexpected("Missing value for --storage\n");
  if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
  if (*v == "auto") return Storage::Auto;
  if (*v == "local") return Storage::Local;
  if (*v == "remote") return Storage::Remote;
  return std::unexpected("Unknown storage: " + *v + " (use auto, local, remote)\n");
}

// Reads -t, --start or --end (with its value) or --forced-only into the
// fields shared by extract and stream. False when `name` is none of them;
// an error message when the value is missing or invalid.
template <class Options>
std::expected<bool, ArgError> scan_range_option(const std::string& name, OptionCursor& cur,
                                                Options& opts) {
  if (name == "-t" || name == "--track") {
    const std::string* v = cur.value();
    if (!v) return std::unexpected("Missing value for -t\n");
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
    auto ids = try_parse_track_ids(*v);
    if (!ids) return std::unexpected("Invalid track ID: " + ids.error() + "\n");
    opts.track_ids.insert(opts.track_ids.end(), ids->begin(), ids->end());
    return true;
  }
  if (name == "--forced-only") {
    opts.forced_only = true;
    return true;
  }
  if (name == "--playlist") {
    auto number = scan_playlist_value(cur);
    if (!number) return std::unexpected(std::move(number.error()));
    opts.playlist = *number;
    return true;
  }
  if (name == "--storage") {
    auto storage = scan_storage_value(cur);
    if (!storage) return std::unexpected(std::move(storage.error()));
    opts.storage = *storage;
    return true;
  }
  if (name == "--start" || name == "--end") {
    const std::string* v = cur.value();
    if (!v) return std::unexpected("Missing value for " + name + "\n");
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
    const auto ms = parse_timestamp(*v);
    if (!ms) return std::unexpected("Invalid timestamp for " + name + ": " + *v + "\n");
    (name == "--start" ? opts.start_ms : opts.end_ms) = *ms;
    return true;
  }
  return false;
}

// The value of -j: 1 to kMaxJobs.
std::expected<unsigned, ArgError> scan_jobs(OptionCursor& cur) {
  const std::string* v = cur.value();
  if (!v) return std::unexpected("Missing value for -j\n");
  if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
  const auto jobs = parse_u32(*v);
  if (!jobs || *jobs == 0 || *jobs > kMaxJobs) {
    return std::unexpected("Invalid value for -j: " + *v + " (use 1 to " +
                           std::to_string(kMaxJobs) + ")\n");
  }
  return *jobs;
}

// Reads -j, --media-server-names, --progress or --quiet (with its value)
// into `opts`: the options of the commands that write a file per track
// (extract, ocr). False when `name` is none of them.
template <class Options>
std::expected<bool, ArgError> scan_files_option(const std::string& name, OptionCursor& cur,
                                                Options& opts) {
  if (name == "-j" || name == "--jobs") {
    auto jobs = scan_jobs(cur);
    if (!jobs) return std::unexpected(std::move(jobs.error()));
    opts.jobs = *jobs;
    return true;
  }
  if (name == "--media-server-names") {
    opts.media_server_names = true;
    return true;
  }
  if (name == "--progress" || name == "--quiet") {
    opts.progress = name == "--progress";
    return true;
  }
  return false;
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

std::optional<double> parse_timestamp(std::string_view text) {
  double parts[3];
  std::size_t count = 0;
  for (std::size_t begin = 0;;) {
    const std::size_t colon = text.find(':', begin);
    const std::string_view part = text.substr(
        begin, colon == std::string_view::npos ? std::string_view::npos : colon - begin);
    if (count == 3) return std::nullopt;
    const auto value = parse_float(part);
    if (!value) return std::nullopt;
    parts[count++] = *value;
    if (colon == std::string_view::npos) break;
    begin = colon + 1;
  }
  double seconds = 0;
  switch (count) {
    case 1:
      seconds = parts[0];
      break;
    case 2:
      seconds = parts[0] * 60 + parts[1];
      break;
    default:
      seconds = (parts[1] * 60 + parts[0] * 3600) + parts[2];
      break;
  }
  return seconds * 1000;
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

bool ExtractArgs::uses_template() const {
  return inputs.size() > 1 || media_server_names || names_folder(output) ||
         output.find('{') != std::string::npos;
}

namespace {

// The words of an extract command, before the check of several inputs.
std::expected<ExtractArgs, ArgError> scan_extract_words(std::span<const std::string> args) {
  ExtractArgs opts;
  std::optional<std::string> output;
  std::size_t first = 3;
  if (args.size() > 2) opts.inputs.push_back(args[2]);
  while (first < args.size() && !args[first].starts_with('-')) opts.inputs.push_back(args[first++]);
  OptionCursor cur(args, first);
  while (!cur.done()) {
    const std::string& name = cur.take();
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
    if (name == "-o" || name == "--output") {
      const std::string* v = cur.value();
      if (!v) return std::unexpected("Missing value for -o\n");
      output = *v;
      continue;
    }
    auto known = scan_files_option(name, cur, opts);
    if (!known) return std::unexpected(std::move(known.error()));
    if (*known) continue;
    known = scan_range_option(name, cur, opts);
    if (!known) return std::unexpected(std::move(known.error()));
    if (!*known) return std::unexpected(unknown_option(name));
  }
  if (!output && !opts.media_server_names) return std::unexpected("Missing -o <output.sup>\n");
  opts.output = output.value_or("");
  if (opts.uses_template()) {
    if (opts.output == kStdoutPath) {
      return std::unexpected("Cannot write several files to standard output (-o -)\n");
    }
    if (auto bad = template_error(opts.output)) return std::unexpected(std::move(*bad));
  }
  return opts;
}

}  // namespace

std::expected<ExtractArgs, ArgError> scan_extract_options(std::span<const std::string> args) {
  auto scanned = scan_extract_words(args);
  // Several inputs need names of their own. Without them (no folder, no
  // name template, no --media-server-names), a second file name is the
  // unknown option it always was, and the first error of the scan.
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

std::expected<TracksArgs, ArgError> scan_tracks_args(std::span<const std::string> args) {
  TracksArgs opts;
  if (args.size() == 3) {
    opts.inputs.push_back(args[2]);
    return opts;
  }
  bool files_only = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!files_only && arg.starts_with('-') && arg != "-") {
      if (arg == "--") {
        files_only = true;
      } else if (arg == "--json") {
        opts.json = true;
      } else if (arg == "--count") {
        opts.count = true;
      } else if (arg == "--playlists") {
        opts.playlists = true;
      } else if (arg == "--playlist") {
        OptionCursor cur(args, i + 1);
        auto number = scan_playlist_value(cur);
        if (!number) return std::unexpected(std::move(number.error()));
        opts.playlist = *number;
        ++i;
      } else {
        if (auto bad = OptionCursor(args, i + 1).not_text()) return std::unexpected(*bad);
        return std::unexpected(unknown_option(arg));
      }
      continue;
    }
    opts.inputs.push_back(arg);
  }
  if (opts.inputs.empty()) return std::unexpected(std::string(kTracksUsage));
  return opts;
}

std::expected<StreamOptions, ArgError> scan_stream_options(std::span<const std::string> args) {
  StreamOptions opts;
  OptionCursor cur(args, 3);
  while (!cur.done()) {
    const std::string& name = cur.take();
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
    if (name == "--raw-payloads") {
      opts.raw_payloads = true;
      continue;
    }
    if (name == "--with-header") {
      opts.with_header = true;
      continue;
    }
    auto known = scan_range_option(name, cur, opts);
    if (!known) return std::unexpected(std::move(known.error()));
    if (!*known) return std::unexpected(unknown_option(name));
  }
  return opts;
}

std::expected<CheckOptions, ArgError> scan_check_options(std::span<const std::string> args) {
  CheckOptions opts;
  OptionCursor cur(args, 3);
  while (!cur.done()) {
    const std::string& name = cur.take();
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
    if (name == "--json") {
      opts.json = true;
      continue;
    }
    if (name != "-t" && name != "--track") return std::unexpected(unknown_option(name));
    const std::string* v = cur.value();
    if (!v) return std::unexpected("Missing value for -t\n");
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
    auto ids = try_parse_track_ids(*v);
    if (!ids) return std::unexpected("Invalid track ID: " + ids.error() + "\n");
    opts.track_ids.insert(opts.track_ids.end(), ids->begin(), ids->end());
  }
  return opts;
}

std::expected<BenchOptions, ArgError> scan_bench_options(std::span<const std::string> args) {
  BenchOptions opts;
  OptionCursor cur(args, 3);
  while (!cur.done()) {
    const std::string& name = cur.take();
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
    if (name == "--playlist") {
      auto number = scan_playlist_value(cur);
      if (!number) return std::unexpected(std::move(number.error()));
      opts.playlist = *number;
      continue;
    }
    if (name == "--storage") {
      auto storage = scan_storage_value(cur);
      if (!storage) return std::unexpected(std::move(storage.error()));
      opts.storage = *storage;
      continue;
    }
    if (name != "-s" && name != "--strategy") return std::unexpected(unknown_option(name));
    const std::string* v = cur.value();
    if (!v) return std::unexpected("Missing value for --strategy\n");
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
    if (*v != "auto" && *v != "sequential") {
      return std::unexpected("Unknown strategy: " + *v + " (use auto, sequential)\n");
    }
    opts.strategy = *v;
  }
  return opts;
}

std::expected<EncodeOptions, ArgError> scan_encode_options(std::span<const std::string> args) {
  EncodeOptions opts;
  OptionCursor cur(args, 0, 2);
  while (!cur.done()) {
    const std::string& name = cur.take();
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
    if (name != "-o" && name != "--output") return std::unexpected(unknown_option(name));
    const std::string* v = cur.value();
    if (!v) return std::unexpected("Missing value for -o\n");
    opts.output = *v;
  }
  return opts;
}

std::expected<ExportArgs, ArgError> scan_export_options(std::span<const std::string> args) {
  ExportArgs opts;
  bool has_output = false;
  OptionCursor cur(args, 3);
  while (!cur.done()) {
    const std::string& name = cur.take();
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
    if (name == "-o" || name == "--output") {
      const std::string* v = cur.value();
      if (!v) return std::unexpected("Missing value for -o\n");
      opts.output = *v;
      has_output = true;
      continue;
    }
    auto known = scan_range_option(name, cur, opts);
    if (!known) return std::unexpected(std::move(known.error()));
    if (!*known) return std::unexpected(unknown_option(name));
  }
  if (!has_output) return std::unexpected("Missing -o <dir>\n");
  return opts;
}

std::expected<ImportArgs, ArgError> scan_import_options(std::span<const std::string> args) {
  ImportArgs opts;
  bool has_output = false;
  OptionCursor cur(args, 3);
  while (!cur.done()) {
    const std::string& name = cur.take();
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
    if (name != "-o" && name != "--output") return std::unexpected(unknown_option(name));
    const std::string* v = cur.value();
    if (!v) return std::unexpected("Missing value for -o\n");
    opts.output = *v;
    has_output = true;
  }
  if (!has_output) return std::unexpected("Missing -o <output.sup>\n");
  return opts;
}

std::expected<OcrArgs, ArgError> scan_ocr_options(std::span<const std::string> args) {
  OcrArgs opts;
  OptionCursor cur(args, 3);
  while (!cur.done()) {
    const std::string& name = cur.take();
    if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
    if (name == "-o" || name == "--output") {
      const std::string* v = cur.value();
      if (!v) return std::unexpected("Missing value for -o\n");
      opts.output = *v;
      continue;
    }
    if (name == "--lang") {
      const std::string* v = cur.value();
      if (!v) return std::unexpected("Missing value for --lang\n");
      if (auto bad = cur.not_text()) return std::unexpected(std::move(*bad));
      opts.languages = *v;
      continue;
    }
    auto known = scan_files_option(name, cur, opts);
    if (!known) return std::unexpected(std::move(known.error()));
    if (*known) continue;
    known = scan_range_option(name, cur, opts);
    if (!known) return std::unexpected(std::move(known.error()));
    if (!*known) return std::unexpected(unknown_option(name));
  }
  if (!opts.output && !opts.media_server_names) {
    return std::unexpected("Missing -o <output.srt>\n");
  }
  if (opts.output && opts.output->find('{') != std::string::npos) {
    if (auto error = template_error(*opts.output)) return std::unexpected(std::move(*error));
  }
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
