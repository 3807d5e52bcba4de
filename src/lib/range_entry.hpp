// Where each track of a time range with a start begins (the rule is in
// pgs/range_start.hpp): the Extractor holds every track's display sets from
// its latest entry point until its first display set in range, then hands
// out the held ones and that one.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "capsift/types.hpp"
#include "pgs/range_start.hpp"

namespace capsift::lib {

struct RangeEntry {
  struct Track {
    pgs::EntryHold<TrackDisplaySet> hold;
    bool started = false;  // its first display set in range has been met
  };
  std::map<std::uint32_t, Track> tracks;
  std::deque<TrackDisplaySet> ready;  // to be returned, in order
};

}  // namespace capsift::lib
