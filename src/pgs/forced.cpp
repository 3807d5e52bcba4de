/*
 * Reduces a PGS stream to its forced subtitles. ForcedFilter::push passes every readable set to an
 * EpochMemory and then emits one of four results: nothing, a clearing set when forced objects stop
 * showing, the set unchanged, or a rebuilt Epoch Start set that holds only the forced objects
 * together with their window, palette and object definitions.
 */
#include "capsift/forced.hpp"

#include <algorithm>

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

}  // namespace

bool shows_forced(const DisplaySet& set) {
  if (set.segments.empty()) return false;
  // Only the first segment is read as the PCS; a set that does not begin with a readable one shows
  // nothing forced.
  const auto pcs = set.segments.front().parse_pcs();
  return pcs && std::ranges::any_of(pcs->objects, &CompositionObject::forced);
}

void ForcedFilter::push(const DisplaySet& set, std::vector<DisplaySet>& out) {
  if (set.segments.empty()) return;
  const PgsSegment& head = set.segments.front();
  const auto pcs = head.parse_pcs();
  if (!pcs) return;  // no composition to judge it by
  // The set is remembered before it is judged, so definitions carried in this same set are there
  // for the rebuilt output.
  epoch_.remember(set);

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
    epoch_.append_windows(head, cleared.segments);
    cleared.segments.push_back(end_segment(head));
    out.push_back(std::move(cleared));
    return;
  }
  showing_ = true;
  // The set passes unchanged only when it defines everything it shows and shows nothing unforced;
  // otherwise the output is rebuilt as an Epoch Start, where a decoder can begin.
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
  epoch_.append_definitions(shown.palette_id, forced, head, whole.segments);
  whole.segments.push_back(end_segment(head));
  out.push_back(std::move(whole));
}

}  // namespace capsift
