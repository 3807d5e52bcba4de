#include "seek/start_search.hpp"

namespace capsift::seek {

std::uint64_t interpolate(std::uint64_t span, std::uint64_t part, std::uint64_t whole) {
  return saturating_u64(static_cast<double>(span) *
                        (static_cast<double>(part) / static_cast<double>(whole)));
}

}  // namespace capsift::seek
