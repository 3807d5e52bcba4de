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

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/export.hpp"

namespace capsift {

// Whether `set`'s composition shows at least one forced object.
CAPSIFT_API bool shows_forced(const DisplaySet& set);

// Turns one track's display sets, fed in stream order, into its forced-only
// stream. Memory: the latest definition of each palette and object of the
// current epoch, as a decoder holds them, at most kMaxForcedObjectBytes of
// objects.
class CAPSIFT_API ForcedFilter {
 public:
  // Takes the next display set and appends to `out` what the forced-only
  // stream holds at its time: nothing, a display set that shows its forced
  // objects, or one that clears the screen.
  void push(const DisplaySet& set, std::vector<DisplaySet>& out);

 private:
  void remember(const DisplaySet& set);

  std::optional<PgsSegment> windows_;                         // the latest WDS
  std::map<std::uint8_t, PgsSegment> palettes_;               // the latest PDS per id
  std::map<std::uint16_t, std::vector<PgsSegment>> objects_;  // the latest ODS fragments per id
  std::optional<std::uint16_t> building_;  // the object whose fragments are arriving
  std::size_t object_bytes_ = 0;           // payload bytes held in objects_
  bool showing_ = false;                   // the last display set passed on shows forced objects
};

}  // namespace capsift
