// Every command against every option, run as a user would: which commands
// take which option, and the exact message and status for an option's
// missing value, a value it rejects and a value that is not UTF-8. No case
// reads a file: each ends in an argument error before any input is opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace capsift::test {
namespace {

// A command and the words before its options. The options follow the
// file name, where every command takes them.
struct Command {
  // Must match the spellings in Option::commands exactly, since the table is joined on this string
  // by a linear find.
  std::string name;
  // The command word plus placeholder file names. Its length fixes where the appended options sit,
  // and so the positions that the not-UTF-8 messages report.
  std::vector<std::string> prefix;
};

// A value an option rejects, and the message for it.
struct BadValue {
  std::string value;
  std::string message;
};

// An option: its spellings, a value it accepts (none for a flag), the
// message for a missing value, what it rejects, whether its value is text
// (a file name is bytes and never rejected as not UTF-8), and the commands
// that take it.
struct Option {
  // Each spelling is tried as a separate case, but the expected missing-value message uses one
  // fixed spelling. So "--jobs" alone still expects "Missing value for -j", and "-s" alone expects
  // "Missing value for --strategy".
  std::vector<std::string> names;
  // Also passed as the value to commands that do not take the option, so the expected error must
  // come from the option name alone and not from its value.
  std::optional<std::string> good;
  // Empty for flags, and never checked for them, because flags leave the loop before the
  // missing-value case.
  std::string missing;
  std::optional<BadValue> bad;
  // Chooses between expecting a not-UTF-8 error at the value's position and expecting the bytes to
  // pass while the scan goes on. In this table only -o has a value and false here.
  bool text_value;
  // When OCR is not built, no Command is named "ocr", so the "ocr" entries here never match and
  // add no cases.
  std::vector<std::string> commands;
};

// Built once on first call, as a function-local static. Every later call returns the same vector.
const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
    {"tracks", {"tracks", "in.sup"}},
    {"extract", {"extract", "in.sup", "-o", "out.sup"}},
    {"stream", {"stream", "in.sup"}},
    {"check", {"check", "in.sup"}},
    {"bench", {"bench", "in.sup"}},
    {"encode", {"encode"}},
    {"export", {"export", "in.sup", "-o", "dir"}},
    {"import", {"import", "in.xml", "-o", "out.sup"}},
    {"retime", {"retime", "in.sup", "-o", "out.sup"}},
    {"edit", {"edit", "in.sup", "-o", "out.sup"}},
#if CAPSIFT_WITH_OCR
    {"ocr", {"ocr", "in.sup", "-o", "out.srt"}},
#endif
  };
  return all;
}

// Built once on first call, like commands(). The order of entries only sets the order in which
// cases are generated.
const std::vector<Option>& options() {
  static const std::vector<Option> all = {
      {{"-o", "--output"},
       "other.sup",
       "Missing value for -o\n",
       std::nullopt,
       false,
       {"extract", "encode", "export", "import", "ocr", "retime", "edit"}},
      {{"-t", "--track"},
       "3, 4",
       "Missing value for -t\n",
       BadValue{"3,x", "Invalid track ID: x\n"},
       true,
       {"extract", "stream", "check", "export", "ocr", "retime", "edit"}},
      {{"--start"},
       "1:30",
       "Missing value for --start\n",
       BadValue{"1:2:3:4", "Invalid timestamp for --start: 1:2:3:4\n"},
       true,
       {"extract", "stream", "export", "ocr", "retime", "edit"}},
      {{"--end"},
       "90",
       "Missing value for --end\n",
       BadValue{"soon", "Invalid timestamp for --end: soon\n"},
       true,
       {"extract", "stream", "export", "ocr", "retime", "edit"}},
      {{"--playlist"},
       "00800",
       "Missing value for --playlist\n",
       BadValue{"100000", "Invalid value for --playlist: 100000 (use 0 to 99999)\n"},
       true,
       {"tracks", "extract", "stream", "bench", "export", "ocr", "retime", "edit"}},
      {{"--storage"},
       "remote",
       "Missing value for --storage\n",
       BadValue{"disk", "Unknown storage: disk (use auto, local, remote)\n"},
       true,
       {"extract", "stream", "bench", "export", "ocr", "retime", "edit"}},
      {{"-j", "--jobs"},
       "4",
       "Missing value for -j\n",
       BadValue{"65", "Invalid value for -j: 65 (use 1 to 64)\n"},
       true,
       {"extract", "ocr", "retime", "edit"}},
      {{"-s", "--strategy"},
       "sequential",
       "Missing value for --strategy\n",
       BadValue{"fast", "Unknown strategy: fast (use auto, sequential)\n"},
       true,
       {"bench"}},
      {{"--lang"}, "eng+fra", "Missing value for --lang\n", std::nullopt, true, {"ocr"}},
      {{"--no-italics"}, std::nullopt, "", std::nullopt, false, {"ocr"}},
      {{"--colours"}, std::nullopt, "", std::nullopt, false, {"ocr"}},
      {{"--min-confidence"},
       "60",
       "Missing value for --min-confidence\n",
       BadValue{"101", "Invalid value for --min-confidence: 101 (use 0 to 100)\n"},
       true,
       {"ocr"}},
      {{"--forced-only"},
       std::nullopt,
       "",
       std::nullopt,
       false,
       {"extract", "stream", "export", "ocr", "retime", "edit"}},
      {{"--media-server-names"},
       std::nullopt,
       "",
       std::nullopt,
       false,
       {"extract", "ocr", "retime", "edit"}},
      {{"--progress"},
       std::nullopt,
       "",
       std::nullopt,
       false,
       {"extract", "export", "ocr", "retime", "edit"}},
      {{"--quiet"},
       std::nullopt,
       "",
       std::nullopt,
       false,
       {"extract", "export", "ocr", "retime", "edit"}},
      {{"--raw-payloads"}, std::nullopt, "", std::nullopt, false, {"stream"}},
      {{"--with-header"}, std::nullopt, "", std::nullopt, false, {"stream"}},
      {{"--json"}, std::nullopt, "", std::nullopt, false, {"tracks", "check"}},
      {{"--count"}, std::nullopt, "", std::nullopt, false, {"tracks"}},
      {{"--playlists"}, std::nullopt, "", std::nullopt, false, {"tracks"}},
      {{"--shift"},
       "-1.5",
       "Missing value for --shift\n",
       BadValue{"soon",
                "Invalid value for --shift: soon (use a time such as -1.5 or 0:00:02.250)\n"},
       true,
       {"retime", "edit"}},
      {{"--fps"},
       "23.976:25",
       "Missing value for --fps\n",
       BadValue{"24:30",
                "Invalid value for --fps: 24:30 (use FROM:TO of 23.976, 24, 25, 29.97, 50, "
                "59.94)\n"},
       true,
       {"retime", "edit"}},
      {{"--sync"},
       "1=2,10=12",
       "Missing value for --sync\n",
       BadValue{"1=2", "Invalid value for --sync: 1=2 (use A=A2,B=B2, four times)\n"},
       true,
       {"retime", "edit"}},
      {{"--crop"},
       "100,100",
       "Missing value for --crop\n",
       BadValue{"100", "Invalid value for --crop: 100 (use TOP,BOTTOM in lines)\n"},
       true,
       {"retime", "edit"}},
      {{"--crop-to"},
       "1440x800",
       "Missing value for --crop-to\n",
       BadValue{"0x800", "Invalid value for --crop-to: 0x800 (use WIDTHxHEIGHT in pixels)\n"},
       true,
       {"retime", "edit"}},
      {{"--move-y"},
       "-20",
       "Missing value for --move-y\n",
       BadValue{"1.5",
                "Invalid value for --move-y: 1.5 (use a number of lines, negative upward)\n"},
       true,
       {"retime", "edit"}},
      {{"--forced"},
       "set",
       "Missing value for --forced\n",
       BadValue{"yes", "Invalid value for --forced: yes (use set or clear)\n"},
       true,
       {"retime", "edit"}},
      {{"--from"},
       "10",
       "Missing value for --from\n",
       BadValue{"-1", "Invalid value for --from: -1 (use a time such as 90 or 0:01:30)\n"},
       true,
       {"retime", "edit"}},
      {{"--to"},
       "0:01:30",
       "Missing value for --to\n",
       BadValue{"x", "Invalid value for --to: x (use a time such as 90 or 0:01:30)\n"},
       true,
       {"retime", "edit"}},
  };
  return all;
}

// Only the standard error text varies between cases. Every case expects empty standard output and
// status 1.
struct Case {
  std::vector<std::string> args;
  std::string err;
};

// Takes args by value, so the caller's prefix is copied and never changed when words are appended.
std::vector<std::string> with(std::vector<std::string> args,
                              std::initializer_list<std::string> more) {
  args.insert(args.end(), more);
  return args;
}

// The reported position is one more than the argument's index in the case's list. For example,
// with the "tracks" prefix of two words, "--bo\xffgus" sits at index 2 and is reported as 3.
std::string invalid_utf8(std::size_t position) {
  return "Invalid argument " + std::to_string(position) + ": not valid UTF-8\n";
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Command& command : commands()) {
    const auto& p = command.prefix;
    // The position (in the whole argument list) of the element after the
    // prefix and one more.
    const std::size_t value_position = p.size() + 2;
    all.push_back({with(p, {"--bogus"}), "Unknown option: --bogus\n"});
    // An unknown option whose name is not UTF-8 gets the UTF-8 message, not "Unknown option", so
    // the encoding is checked first.
    all.push_back({with(p, {"--bo\xffgus"}), invalid_utf8(p.size() + 1)});
    for (const Option& option : options()) {
      // Whether this command accepts the option at all. This decides between a single rejection
      // case and the full set of accepted-option cases.
      const bool takes = std::ranges::find(option.commands, command.name) != option.commands.end();
      for (const std::string& name : option.names) {
        if (!takes) {
          // For a flag, "--bogus" follows as a second word. The expected error still names the
          // option itself, so the option must be rejected before the word after it is looked at.
          const std::string value = option.good.value_or("--bogus");
          all.push_back({with(p, {name, value}), "Unknown option: " + name + "\n"});
          continue;
        }
        // Accepted: the scan goes on to the next element.
        if (option.good) {
          // The trailing "--bogus" is what gets reported. This shows the good value was consumed
          // as the option's value and accepted, and that scanning resumed after it.
          all.push_back({with(p, {name, *option.good, "--bogus"}), "Unknown option: --bogus\n"});
        } else {
          // A flag takes no value, so the very next word is scanned as an option.
          all.push_back({with(p, {name, "--bogus"}), "Unknown option: --bogus\n"});
          // Flags have no missing, rejected or non-UTF-8 value cases, so the remaining checks are
          // skipped.
          continue;
        }
        // The option as the last word, with nothing left to take as its value.
        all.push_back({with(p, {name}), option.missing});
        // A value is the next element whatever it looks like.
        if (option.bad) {
          all.push_back({with(p, {name, option.bad->value}), option.bad->message});
          // A later "-t" does not change the error, so a value is checked when it is read, before
          // any later words are scanned.
          all.push_back({with(p, {name, option.bad->value, "-t"}), option.bad->message});
        }
        if (option.text_value) {
          // The single byte \xe9 is not valid UTF-8. The error names the value's position, not the
          // option's.
          all.push_back({with(p, {name, "1\xe9"}), invalid_utf8(value_position)});
        } else {
          // The file name's bytes are accepted as they are, so the scan reaches "--bogus" and
          // reports that instead of an encoding error.
          all.push_back({with(p, {name, "o\xff.sup", "--bogus"}), "Unknown option: --bogus\n"});
        }
      }
    }
  }
  return all;
}

// Runs with default options and no working directory. Every case ends in an argument error, so the
// named input files never need to exist.
TEST(CliOptionTable, EveryCommandAgainstEveryOption) {
  for (const Case& c : cases()) {
    const auto r = run_capsift(c.args);
    std::string shown;
    // The joined arguments go into each failure message, to identify the case among the generated
    // hundreds.
    for (const auto& a : c.args) shown += a + ' ';
    EXPECT_EQ(r.err, c.err) << shown;
    EXPECT_EQ(r.out, "") << shown;
    // Status 1 is expected for every argument error in the table.
    EXPECT_EQ(r.status, 1) << shown;
  }
}

// check, export, import and ocr take their options before, between or after
// the file names, export and ocr several files; missing files show where
// each run got to.
TEST(CliOptionTable, OptionsBeforeOrAfterTheFiles) {
  // Compared byte for byte, including the OS error text and the number 2.
  const std::string missing = "I/O error: No such file or directory (os error 2)\n";
  struct Grammar {
    std::vector<std::string> args;
    std::string err;
  };
  // "check a.sup b.sup" shows that check takes one file and reports the second as an unknown
  // option. After "--", "-t" is read as a file name, so the run reaches the missing-file error.
  std::vector<Grammar> cases = {
      {{"check", "--json", "missing.sup"}, "Error: " + missing},
      {{"check", "-t", "3", "missing.sup", "--json"}, "Error: " + missing},
      {{"check", "--json"}, "Usage: capsift check <file> [-t <id>] [--json]\n"},
      {{"check", "a.sup", "b.sup"}, "Unknown option: b.sup\n"},
      {{"check", "--", "-t"}, "Error: " + missing},
      {{"import", "-o", "out.sup", "missing.xml"}, "Error: " + missing},
      {{"import", "-o", "out.sup"}, "Usage: capsift import <index.xml> -o <output.sup>\n"},
      {{"export", "--quiet", "-o", "dir", "missing.sup"}, "Error: " + missing},
      {{"export", "a.sup", "-o", "dir", "b.sup", "--progress"},
       "Error: a.sup: " + missing + "Error: b.sup: " + missing},
      {{"export", "a.sup", "b.sup"}, "Missing -o <dir>\n"},
  };
#if CAPSIFT_WITH_OCR
  // Like export, ocr with several files reports each missing file in turn, prefixed by its name,
  // and both messages appear together.
  cases.push_back({{"ocr", "-o", "subs/", "a.sup", "b.sup"},
                   "Error: a.sup: " + missing + "Error: b.sup: " + missing});
  // Rejected before any file is opened: no missing-file message precedes it, though neither file
  // exists.
  cases.push_back({{"ocr", "a.sup", "b.sup", "-o", "-"},
                   "Cannot write several files to standard output (-o -)\n"});
  // The ocr usage line lists only some of its options. It is expected exactly as shown here.
  cases.push_back({{"ocr", "--lang", "eng"},
                   "Usage: capsift ocr <file> -o <out.srt|out.vtt|-> [-t <id>] [--lang CODE] "
                   "[--forced-only] [--start TIME] [--end TIME] [-j N]\n"});
#endif
  for (const Grammar& c : cases) {
    // A fresh empty directory per case guarantees that every file the case names is missing.
    const TempDir dir;
    // Default options, with the working directory set to the empty temporary directory so that
    // relative names resolve inside it.
    const auto r = run_capsift(c.args, {}, dir.path().string());
    std::string shown;
    for (const auto& a : c.args) shown += a + ' ';
    EXPECT_EQ(r.err, c.err) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.status, 1) << shown;
  }
}

}  // namespace
}  // namespace capsift::test
