/*
 * Builds the bisection search that chooses where to start reading Clusters for a start time.
 * cluster_search clamps the Segment's end to the file size, turns an interpolated offset into the
 * bracket's high end, and hands the shared search a probe. The probe seeks to a midpoint, walks
 * element headers from there within seek::kProbeWindow, and reads the Timestamp of the first
 * Cluster it meets. A midpoint counts as before the start only when that Timestamp is at most the
 * start ticks.
 */
#include "mkv/start_search.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "ebml/element.hpp"
#include "ebml/ids.hpp"
#include "ebml/vint.hpp"
#include "seek/start_search.hpp"

namespace capsift::mkv {

namespace {

// The Timestamp of the first Cluster met from `mid` within the window, or
// nothing when the probe fails.
std::optional<std::uint64_t> probe(io::SeekBufReader& reader, std::uint64_t mid,
                                   std::uint64_t end) {
  if (!reader.seek_to(mid)) return std::nullopt;
  const std::uint64_t window_end = std::min(mid + seek::kProbeWindow, end);
  while (reader.position() < window_end) {
    auto header = ebml::read_element_header(reader);
    if (!header) return std::nullopt;
    if (header->id != ebml::id::kCluster) {
      if (!ebml::skip_data(reader, header->size)) return std::nullopt;
      continue;
    }
    // An unknown-size Cluster gives no end to bound the walk through its children, so the probe
    // gives up.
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
    // The first Cluster met decides the probe: a Cluster without a Timestamp fails it rather than
    // moving on to the next one.
    return std::nullopt;  // a Cluster without Timestamp
  }
  return std::nullopt;
}

}  // namespace

seek::StartSearch cluster_search(io::SeekBufReader& reader, std::uint64_t first, std::uint64_t end,
                                 std::uint64_t start_ticks, std::uint64_t duration_ticks,
                                 std::function<void(std::uint64_t offset)> begin) {
  // A Segment of unknown size (or one that claims more than the file holds)
  // ends with the file: nothing past it can be probed.
  if (auto size = reader.source().size()) end = std::min(end, *size);
  const std::uint64_t span = end > first ? end - first : 0;
  const std::uint64_t interpolated = seek::interpolate(span, start_ticks, duration_ticks);
  // An interpolated offset past the span puts the high end at the Segment end; e.g. span 1000 and
  // interpolated 1200 gives guess = end.
  const std::uint64_t guess = interpolated > span ? end : first + interpolated;
  return seek::StartSearch{.bracket = {.lo = first, .hi = guess},
                           .probe =
                               [&reader, end, start_ticks](std::uint64_t mid) {
                                 const auto timestamp = probe(reader, mid, end);
                                 // A failed probe is treated the same as a Cluster at or after the
                                 // start.
                                 if (timestamp && start_ticks >= *timestamp)
                                   return seek::ProbeResult::before(mid);
                                 return seek::ProbeResult::not_before();
                               },
                           .margin = seek::kResolution,
                           .begin = std::move(begin)};
}

}  // namespace capsift::mkv
