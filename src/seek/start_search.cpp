/*
 * Supplies the search's first guess and runs a search to the offset where reading begins.
 */
#include "seek/start_search.hpp"

namespace capsift::seek {

std::uint64_t interpolate(std::uint64_t span, std::uint64_t part, std::uint64_t whole) {
  return saturating_u64(static_cast<double>(span) *
                        (static_cast<double>(part) / static_cast<double>(whole)));
}

std::uint64_t begin_offset(const StartSearch& search) {
  const std::uint64_t lo = search.bracket.lo;
  std::uint64_t offset =
      back_off(start_offset(search.bracket, search.probe).value_or(lo), search.margin);
  // Rounds down to a multiple of align: offset 1000 with align 188 gives 940; the result is then
  // kept at or after lo.
  if (search.align > 1) offset -= offset % search.align;
  return offset > lo ? offset : lo;
}

}  // namespace capsift::seek
