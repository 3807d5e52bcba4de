#include "mkv/start_search.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ebml/element.hpp"
#include "ebml/ids.hpp"
#include "ebml/vint.hpp"

namespace capsift::mkv {

namespace {

std::uint64_t truncate_to_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

// The Timestamp of the first Cluster met from `mid` within the window, or
// nothing when the probe fails.
std::optional<std::uint64_t> probe(io::SeekBufReader& reader, std::uint64_t mid,
                                   std::uint64_t end) {
  if (!reader.seek_to(mid)) return std::nullopt;
  const std::uint64_t window_end = std::min(mid + kProbeWindow, end);
  while (reader.position() < window_end) {
    auto header = ebml::read_element_header(reader);
    if (!header) return std::nullopt;
    if (header->id != ebml::id::kCluster) {
      if (!ebml::skip_data(reader, header->size)) return std::nullopt;
      continue;
    }
    if (header->size == ebml::kUnknownSize) return std::nullopt;
    const std::uint64_t cluster_end = reader.position() + header->size;
    while (reader.position() < cluster_end) {
      auto child = ebml::read_element_header(reader);
      if (!child) return std::nullopt;
      if (child->id == ebml::id::kClusterTimestamp) {
        auto value = ebml::read_unsigned(reader, child->id, child->size);
        if (!value) return std::nullopt;
        return *value;
      }
      if (!ebml::skip_data(reader, child->size)) return std::nullopt;
    }
    return std::nullopt;  // a Cluster without Timestamp
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t find_start_offset(io::SeekBufReader& reader, std::uint64_t first, std::uint64_t end,
                                std::uint64_t start_ticks, std::uint64_t duration_ticks) {
  // A Segment of unknown size (or one that claims more than the file holds)
  // ends with the file: nothing past it can be probed.
  if (auto size = reader.file().size()) end = std::min(end, *size);
  std::uint64_t lo = first;
  std::uint64_t best = first;
  const double span = end > first ? static_cast<double>(end - first) : 0.0;
  const double guess = static_cast<double>(start_ticks) / static_cast<double>(duration_ticks);
  const std::uint64_t interpolated = truncate_to_u64(guess * span);
  std::uint64_t hi = interpolated > end - std::min(end, first) ? end : first + interpolated;

  for (int i = 0; i < kMaxProbes; ++i) {
    const std::uint64_t gap = hi > lo ? hi - lo : 0;
    if (gap < kBackoff) break;
    const std::uint64_t mid = lo + gap / 2;
    const auto timestamp = probe(reader, mid, end);
    if (timestamp && start_ticks >= *timestamp) {
      lo = best = mid;
    } else {
      hi = mid;
    }
  }
  return std::max(first, best >= kBackoff ? best - kBackoff : 0);
}

}  // namespace capsift::mkv
