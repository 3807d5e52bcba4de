#include "capsift/forced.hpp"

#include <algorithm>

#include "capsift/limits.hpp"
#include "capsift/payload.hpp"

namespace capsift {
namespace {

// A composition segment with `pcs` as its payload, timed like `like`.
PgsSegment composition_segment(const PcsData& pcs, const PgsSegment& like) {
  return PgsSegment{pcs.to_bytes(), like.pts, like.dts, SegmentType::Pcs};
}

PgsSegment end_segment(const PgsSegment& like) {
  return PgsSegment{{}, like.pts, like.dts, SegmentType::End};
}

// A copy of a segment defined earlier, retimed to the display set it now
// belongs to (a decoder reads it there).
PgsSegment retimed(const PgsSegment& segment, const PgsSegment& like) {
  PgsSegment copy = segment;
  copy.pts = like.pts;
  copy.dts = like.dts;
  return copy;
}

}  // namespace

bool shows_forced(const DisplaySet& set) {
  if (set.segments.empty()) return false;
  const auto pcs = set.segments.front().parse_pcs();
  return pcs && std::ranges::any_of(pcs->objects, &CompositionObject::forced);
}

void ForcedFilter::remember(const DisplaySet& set) {
  for (const PgsSegment& segment : set.segments) {
    switch (segment.segment_type) {
      case SegmentType::Wds:
        windows_ = segment;
        break;
      case SegmentType::Pds:
        if (!segment.payload.empty()) palettes_.insert_or_assign(segment.payload[0], segment);
        break;
      case SegmentType::Ods: {
        const auto ods = segment.parse_ods();
        if (!ods) break;
        const bool first =
            ods->sequence == ObjectSequence::Complete || ods->sequence == ObjectSequence::First;
        if (object_bytes_ + segment.payload.size() > kMaxForcedObjectBytes) {
          objects_.clear();
          object_bytes_ = 0;
        }
        if (first) {
          if (const auto old = objects_.find(ods->id); old != objects_.end()) {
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

void ForcedFilter::push(const DisplaySet& set, std::vector<DisplaySet>& out) {
  if (set.segments.empty()) return;
  const PgsSegment& head = set.segments.front();
  const auto pcs = head.parse_pcs();
  if (!pcs) return;  // no composition to judge it by
  if (pcs->composition_state == CompositionState::EpochStart) {
    // A new epoch: a decoder forgets every object and palette here.
    windows_.reset();
    palettes_.clear();
    objects_.clear();
    object_bytes_ = 0;
    building_.reset();
  }
  remember(set);

  std::vector<CompositionObject> forced;
  std::ranges::copy_if(pcs->objects, std::back_inserter(forced), &CompositionObject::forced);
  if (forced.empty()) {
    if (!showing_) return;
    // The forced objects on screen go away here.
    showing_ = false;
    PcsData clear = *pcs;
    clear.composition_state = CompositionState::Normal;
    clear.palette_only = false;
    clear.objects.clear();
    DisplaySet cleared{
        {composition_segment(clear, head)}, set.pts, set.pts_ms, clear.composition_state};
    if (windows_) cleared.segments.push_back(retimed(*windows_, head));
    cleared.segments.push_back(end_segment(head));
    out.push_back(std::move(cleared));
    return;
  }
  showing_ = true;
  if (pcs->composition_state == CompositionState::EpochStart && !pcs->palette_only &&
      forced.size() == pcs->objects.size()) {
    out.push_back(set);  // already whole and wholly forced: passed on as it is
    return;
  }
  PcsData shown = *pcs;
  shown.composition_state = CompositionState::EpochStart;
  shown.palette_only = false;
  shown.objects = forced;
  DisplaySet whole{
      {composition_segment(shown, head)}, set.pts, set.pts_ms, shown.composition_state};
  if (windows_) whole.segments.push_back(retimed(*windows_, head));
  if (const auto palette = palettes_.find(shown.palette_id); palette != palettes_.end()) {
    whole.segments.push_back(retimed(palette->second, head));
  }
  std::vector<std::uint16_t> ids;
  for (const CompositionObject& object : forced) {
    if (std::ranges::find(ids, object.object_id) != ids.end()) continue;
    ids.push_back(object.object_id);
    const auto fragments = objects_.find(object.object_id);
    if (fragments == objects_.end()) continue;
    for (const PgsSegment& fragment : fragments->second) {
      whole.segments.push_back(retimed(fragment, head));
    }
  }
  whole.segments.push_back(end_segment(head));
  out.push_back(std::move(whole));
}

}  // namespace capsift
