/*
 * Keeps, across display sets, the latest window definition, each palette by id and each object's
 * fragments by id, so that a later display set can be rebuilt with every definition it refers to.
 * remember must see the display sets in stream order, and an Epoch Start wipes everything first.
 * The append functions copy the kept segments out, retimed to the segment they are asked to match.
 */
#include "capsift/epoch_memory.hpp"

#include <algorithm>

#include "capsift/limits.hpp"

namespace capsift {
namespace {

// A copy of a segment defined earlier, retimed to the display set it now
// belongs to (a decoder reads it there).
PgsSegment retimed(const PgsSegment& segment, const PgsSegment& like) {
  PgsSegment copy = segment;
  copy.pts = like.pts;
  copy.dts = like.dts;
  return copy;
}

}  // namespace

void EpochMemory::remember(const DisplaySet& set) {
  if (set.composition_state == CompositionState::EpochStart) {
    // A new epoch: a decoder forgets every object and palette here.
    has_windows_ = false;
    palettes_.clear();
    objects_.clear();
    object_bytes_ = 0;
    building_.reset();
  }
  for (const PgsSegment& segment : set.segments) {
    switch (segment.segment_type) {
      case SegmentType::Wds:
        windows_ = segment;
        has_windows_ = true;
        break;
      case SegmentType::Pds:
        // Palettes are keyed by their first payload byte, the palette id; a later palette with the
        // same id replaces the earlier one.
        if (!segment.payload.empty()) palettes_.insert_or_assign(segment.payload[0], segment);
        break;
      case SegmentType::Ods: {
        const auto ods = segment.parse_ods();
        if (!ods) break;
        const bool first =
            ods->sequence == ObjectSequence::Complete || ods->sequence == ObjectSequence::First;
        // The cap is checked against the current total plus this fragment, before any replaced
        // object's bytes are taken off. Reaching it forgets every object but leaves building_ as
        // it is, so later fragments of that object find no entry and are ignored.
        if (object_bytes_ + segment.payload.size() > kMaxForcedObjectBytes) {
          objects_.clear();
          object_bytes_ = 0;
        }
        if (first) {
          if (const auto old = objects_.find(ods->id); old != objects_.end()) {
            // Replacing an object takes its old fragments out of the count, so object_bytes_ stays
            // the sum of all kept fragment payloads.
            for (const PgsSegment& fragment : old->second) object_bytes_ -= fragment.payload.size();
          }
          object_bytes_ += segment.payload.size();
          objects_.insert_or_assign(ods->id, std::vector<PgsSegment>{segment});
          building_ =
              ods->sequence == ObjectSequence::First ? std::optional(ods->id) : std::nullopt;
        } else if (building_ == ods->id && objects_.contains(ods->id)) {
          object_bytes_ += segment.payload.size();
          objects_[ods->id].push_back(segment);
          if (ods->sequence == ObjectSequence::Last) building_.reset();
        }
        break;
      }
      default:
        break;
    }
  }
}

void EpochMemory::append_windows(const PgsSegment& like, std::vector<PgsSegment>& out) const {
  if (has_windows_) out.push_back(retimed(windows_, like));
}

void EpochMemory::append_definitions(std::uint8_t palette_id,
                                     std::span<const CompositionObject> objects,
                                     const PgsSegment& like, std::vector<PgsSegment>& out) const {
  append_windows(like, out);
  if (const auto palette = palettes_.find(palette_id); palette != palettes_.end()) {
    out.push_back(retimed(palette->second, like));
  }
  std::vector<std::uint16_t> ids;
  for (const CompositionObject& object : objects) {
    // Each id is emitted once, in order of first appearance, even when the composition places it
    // several times; ids with no kept definition are skipped.
    if (std::ranges::find(ids, object.object_id) != ids.end()) continue;
    ids.push_back(object.object_id);
    const auto fragments = objects_.find(object.object_id);
    if (fragments == objects_.end()) continue;
    for (const PgsSegment& fragment : fragments->second) out.push_back(retimed(fragment, like));
  }
}

}  // namespace capsift
