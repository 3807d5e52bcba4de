// Where each track of a time range with a start begins (the rule is in
// pgs/range_start.hpp): the time window (lib/time_window.hpp) holds every
// track's display sets from its latest entry point until its first display
// set in range, then hands out the held ones and that one.
#pragma once

#include <cstdint>
#include <map>

#include "capsift/types.hpp"
#include "lib/pending.hpp"
#include "pgs/range_start.hpp"

namespace capsift::lib {

struct RangeEntry {
  struct Track {
    pgs::EntryHold<TrackDisplaySet> hold;
    bool started = false;  // its first display set in range has been met
  };
  // What every track's hold holds, together: a file of many tracks holds
  // no more than one track may. Declared before the holds, so that it
  // outlives them; a RangeEntry stays where it is made.
  capsift::detail::HeldBytes held{kMaxEntryHoldBytes};
  std::map<std::uint32_t, Track> tracks;
  Pending ready;  // to be handed out

  RangeEntry() = default;
  RangeEntry(const RangeEntry&) = delete;
  RangeEntry& operator=(const RangeEntry&) = delete;

  // The track's entry, its hold counted in `held`.
  Track& track(std::uint32_t id) {
    return tracks.try_emplace(id, Track{pgs::EntryHold<TrackDisplaySet>(&held), false})
        .first->second;
  }
};

}  // namespace capsift::lib
