// Forced subtitles: the objects a composition flags forced (0x40), which a
// player shows even when subtitles are switched off (signs, lines in another
// language).
//
// A forced-only stream keeps, of one track, what shows forced objects and
// nothing else, and still decodes on its own: every display set that shows
// a forced object becomes an Epoch Start that carries the windows, the
// palette and the objects it needs (defined earlier in its epoch, perhaps
// in display sets that are dropped) and lists only its forced objects; the
// first display set after it that shows no forced object becomes a display
// set that clears the screen at its time.
#pragma once

#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/epoch_memory.hpp"
#include "capsift/export.hpp"

namespace capsift {

// Whether `set`'s composition shows at least one forced object.
CAPSIFT_API bool shows_forced(const DisplaySet& set);

// Turns one track's display sets, fed in stream order, into its forced-only
// stream. Memory: the current epoch's definitions (EpochMemory).
class CAPSIFT_API ForcedFilter {
 public:
  // Takes the next display set and appends to `out` what the forced-only
  // stream holds at its time: nothing, a display set that shows its forced
  // objects, or one that clears the screen.
  void push(const DisplaySet& set, std::vector<DisplaySet>& out);

 private:
  EpochMemory epoch_;
  bool showing_ = false;  // the last display set passed on shows forced objects
};

}  // namespace capsift
