// Small helpers for the commands' printed reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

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

}  // namespace capsift::cli
