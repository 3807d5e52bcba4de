// Many tracks of different text made from one stream's display sets, for
// tests that read several tracks at once.
#pragma once

#include <cstdint>
#include <vector>

#include "capsift/display_set.hpp"

namespace capsift::test {

// `per_track` of the stream's epochs (an Epoch Start and the display sets
// up to the next) in turn, starting from the k-th for track k, each shown
// kEpochGapTicks after the one before began (the first at the stream's
// first display set's time), each epoch's display sets keeping their times
// within it. Tracks k and k + (number of epochs) are alike; no others are.
inline std::vector<std::vector<DisplaySet>> rotated_tracks(const std::vector<DisplaySet>& sets,
                                                           std::size_t count,
                                                           std::size_t per_track) {
  constexpr std::uint64_t kEpochGapTicks = 5 * 90'000;
  std::vector<std::vector<DisplaySet>> epochs;
  for (const DisplaySet& set : sets) {
    if (epochs.empty() || set.composition_state == CompositionState::EpochStart) {
      epochs.emplace_back();
    }
    epochs.back().push_back(set);
  }
  std::vector<std::vector<DisplaySet>> tracks(count);
  if (epochs.empty()) return tracks;
  const std::uint64_t first = sets.front().pts;
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t i = 0; i < per_track; ++i) {
      const std::vector<DisplaySet>& epoch = epochs[(k + i) % epochs.size()];
      for (DisplaySet set : epoch) {
        const std::uint64_t pts = first + i * kEpochGapTicks + (set.pts - epoch.front().pts);
        for (PgsSegment& segment : set.segments) {
          segment.dts = segment.dts ? segment.dts + pts - set.pts : 0;
          segment.pts = pts;
        }
        set.pts = pts;
        set.pts_ms = static_cast<double>(pts) / 90.0;
        tracks[k].push_back(std::move(set));
      }
    }
  }
  return tracks;
}

}  // namespace capsift::test
