// Small helpers for the commands' printed reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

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

inline void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace capsift::cli
