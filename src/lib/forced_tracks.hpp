// The forced-only filter of every track of an extraction, with the display
// sets it has let through waiting to be handed out.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "capsift/forced.hpp"
#include "capsift/types.hpp"

namespace capsift::lib {

struct ForcedTracks {
  // Runs `item` through its track's filter.
  void push(TrackDisplaySet item) {
    scratch.clear();
    filters[item.track_id].push(item.display_set, scratch);
    for (DisplaySet& set : scratch) {
      ready.push_back({item.track_id, item.language, item.container, std::move(set)});
    }
  }
  std::optional<TrackDisplaySet> take() {
    if (ready.empty()) return std::nullopt;
    TrackDisplaySet item = std::move(ready.front());
    ready.pop_front();
    return item;
  }

  std::unordered_map<std::uint32_t, ForcedFilter> filters;
  std::deque<TrackDisplaySet> ready;
  std::vector<DisplaySet> scratch;
};

}  // namespace capsift::lib
