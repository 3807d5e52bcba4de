// What a decoder holds of a track's current epoch: the latest window
// definition, the latest palette of each id and the latest object of each
// id, as the segments that defined them. A display set that relies on
// definitions made earlier in its epoch (a Normal composition, a palette
// update) is made to decode on its own by carrying copies of them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/export.hpp"
#include "capsift/payload.hpp"

namespace capsift {

// Memory: at most kMaxForcedObjectBytes of object payloads; past that, the
// objects defined before the one arriving are forgotten.
class CAPSIFT_API EpochMemory {
 public:
  // Takes the next display set of the track: an Epoch Start forgets
  // everything before it; then what the display set defines is kept.
  void remember(const DisplaySet& set);

  // Appends to `out` the latest window definition (WDS), if any, its
  // payload as defined and its times those of `like`.
  void append_windows(const PgsSegment& like, std::vector<PgsSegment>& out) const;
  // Appends to `out` the segments a composition placing `objects` with the
  // palette `palette_id` needs, timed like `like`: the latest WDS, that
  // palette's PDS and each object's ODS fragments (once per object), their
  // payloads as defined. Definitions never seen are left out.
  void append_definitions(std::uint8_t palette_id, std::span<const CompositionObject> objects,
                          const PgsSegment& like, std::vector<PgsSegment>& out) const;

 private:
  // The latest WDS, when `has_windows_` (a flag beside it, not an
  // optional, which g++ 12 takes for uninitialized when moved).
  PgsSegment windows_;
  bool has_windows_ = false;
  std::map<std::uint8_t, PgsSegment> palettes_;               // the latest PDS per id
  std::map<std::uint16_t, std::vector<PgsSegment>> objects_;  // the latest ODS fragments per id
  std::optional<std::uint16_t> building_;  // the object whose fragments are arriving
  std::size_t object_bytes_ = 0;           // payload bytes held in objects_
};

}  // namespace capsift
