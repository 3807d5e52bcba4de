#include "seek/start_search.hpp"

#include <limits>

namespace capsift::seek {

std::uint64_t saturating_u64(double v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::uint64_t interpolate(std::uint64_t span, std::uint64_t part, std::uint64_t whole) {
  return saturating_u64(static_cast<double>(span) *
                        (static_cast<double>(part) / static_cast<double>(whole)));
}

}  // namespace capsift::seek
