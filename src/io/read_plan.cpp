/*
 * Turns scattered needs into few disjoint reads: it widens each need to alignment, sorts them,
 * merges neighbours within the gap, then cuts the merged runs to the maximum read size.
 */
#include "io/read_plan.hpp"

#include <algorithm>

namespace capsift::io {

std::vector<ByteRange> plan_reads(std::span<const ByteRange> needs, const PlanRules& rules) {
  const std::uint64_t align = std::max<std::uint64_t>(rules.align, 1);
  // Rounded down to a multiple of align, but never below one align. With align 4096, a max_read of
  // 5000 or 100 becomes 4096.
  const std::uint64_t max_read = std::max(rules.max_read / align * align, align);
  constexpr std::uint64_t kLast = UINT64_MAX;
  std::vector<ByteRange> widened;
  widened.reserve(needs.size());
  for (const ByteRange& need : needs) {
    if (need.length == 0) continue;
    const std::uint64_t begin = need.offset / align * align;
    // Saturates at UINT64_MAX instead of wrapping.
    const std::uint64_t end = need.length > kLast - need.offset ? kLast : need.offset + need.length;
    // Rounds the end up unless it is already aligned or rounding would overflow. For example, a
    // need {5000, 100} with align 4096 becomes begin 4096, up 8192.
    const std::uint64_t up =
        (end % align == 0 || end > kLast - align) ? end : end / align * align + align;
    widened.push_back({begin, up - begin});
  }
  std::ranges::sort(widened, {}, &ByteRange::offset);

  std::vector<ByteRange> merged;
  for (const ByteRange& r : widened) {
    if (!merged.empty()) {
      ByteRange& last = merged.back();
      const std::uint64_t last_end = last.end();
      // The overlap test comes first, so r.offset - last_end is computed only when it cannot
      // underflow; the max keeps `last` whole when r lies inside it.
      if (r.offset <= last_end || r.offset - last_end <= rules.max_gap) {
        last.length = std::max(last_end, r.end()) - last.offset;
        continue;
      }
    }
    merged.push_back(r);
  }

  std::vector<ByteRange> reads;
  reads.reserve(merged.size());
  for (const ByteRange& run : merged) {
    for (std::uint64_t at = run.offset; at < run.end(); at += max_read) {
      reads.push_back({at, std::min(max_read, run.end() - at)});
      // Stops before `at += max_read` could wrap near UINT64_MAX. A 2.5 MiB run with 1 MiB reads
      // gives 1, 1 and 0.5 MiB.
      if (run.end() - at <= max_read) break;
    }
  }
  return reads;
}

}  // namespace capsift::io
