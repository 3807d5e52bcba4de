// Times in a PGS stream: 90 kHz ticks, and milliseconds as doubles.
//
// Times given by people (--start, --end, JSON records) are doubles, and a
// double may be negative, NaN, infinite or past any count of ticks; a plain
// conversion of those to an integer is undefined. Every time or count
// computed in floating point becomes an integer through saturating_u64.
#pragma once

#include <cstdint>
#include <limits>

namespace capsift {

inline constexpr double kTicksPerMs = 90.0;

// `value` as a count from 0 to 2^64 - 1, rounded toward zero: negative
// values and NaN give 0, values of 2^64 and more (infinity among them) give
// the largest count.
constexpr std::uint64_t saturating_u64(double value) {
  if (!(value > 0.0)) return 0;
  // 2^64 is the first double that a 64-bit count cannot hold.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// The 90 kHz tick at or before a time in milliseconds, bounded as above.
constexpr std::uint64_t ms_to_ticks(double ms) {
  return saturating_u64(ms * kTicksPerMs);
}

// How long a subtitle still on screen where its stream ends is taken to
// last. The stream never says when it goes (a cut stream, or one whose
// last display set never clears the screen), but it was shown, so it is
// kept, for about as long as a long subtitle stays on screen.
inline constexpr double kOpenEventMs = 5000.0;

}  // namespace capsift
