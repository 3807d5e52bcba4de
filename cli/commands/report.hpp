// Small helpers for the commands' printed reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/error.hpp"

namespace capsift::cli {

// Seconds since construction on a monotonic clock.
class Stopwatch {
 public:
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A float in fixed notation with `decimals` digits after the point.
inline std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

inline std::string megabytes(std::uint64_t bytes) {
  return fixed(static_cast<double>(bytes) / 1'048'576.0, 2);
}

inline const std::string& language_or_unknown(const std::optional<std::string>& language) {
  static const std::string unknown = "unknown";
  return language ? *language : unknown;
}

// `text` as it may stand in a line of text output: every control character
// is written as "\xHH", one escape per byte (ESC as \x1b, a newline as
// \x0a). Those are C0 (below 0x20), DEL and the C1 controls U+0080 to
// U+009F, which some terminals obey too. A track name or a file name from
// the input thus cannot retitle the terminal, move its cursor or forge a
// line of the report; everything else is printed as it is.
std::string printable(std::string_view text);

// The commands' report lines go to standard output, or to standard error
// while standard output carries a .sup file (-o -). Each line is handed to
// the kernel at once, unbuffered. A failed write to standard output is kept
// (the first one) and ends the printing; main reports it once the command is
// done. A reader that went away (EPIPE: `| head`) ends the printing quietly.
void print(const std::string& text);
// Sends the report lines to standard error from now on.
void print_to_stderr();
// The kept failure of a write to standard output, if any.
Result<void> stdout_result();

// While one is alive, print() on its thread appends to its text instead of
// writing: a command working on several files at once gathers each file's
// report and prints the reports whole, in the order of the files.
class PrintCapture {
 public:
  PrintCapture();
  ~PrintCapture();
  PrintCapture(const PrintCapture&) = delete;
  PrintCapture& operator=(const PrintCapture&) = delete;
  std::string take() { return std::move(text_); }

 private:
  friend void print(const std::string& text);
  std::string text_;
  PrintCapture* outer_;
};

// A command over several files goes on after one of them fails: the
// failure is one line on standard error, "Error: <file>: <text>", and the
// command ends with status 1 once every file has had its turn.
void report_file_failure(const std::string& file, const PgsError& error);

// Runs `each` on every input in turn (given its index). With one input, its
// failure is the command's; with several, each failure is reported as
// above and the next input has its turn.
Result<void> for_each_input(std::span<const std::string> inputs,
                            const std::function<Result<void>(std::size_t)>& each);

// For a playlist or disc folder whose title has multi-angle PlayItems, the
// note on standard error that angle 1 is read; nothing for other inputs.
void note_multi_angle(const std::string& input, std::optional<unsigned> playlist);
// The line report_file_failure prints, for a caller that prints it later.
std::string file_failure_line(const std::string& file, const PgsError& error);
// Marks the run as failed without printing (its line was printed already).
void note_file_failure();
bool any_file_failed();

}  // namespace capsift::cli
