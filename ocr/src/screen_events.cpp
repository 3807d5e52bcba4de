/*
 * Turns display sets, pushed in presentation order, into screen events. push decodes each set into
 * the reused decoded_ and updates the per-id maps of bitmaps and palettes. A composition that is
 * not palette-only ends the event in current_ and starts the next one. finish closes whatever is
 * still on screen once the track ends. current_ is the only state shared between an event's start
 * and its end.
 */
#include "screen_events.hpp"

#include <algorithm>

namespace capsift::ocr {
namespace {

// The strongest opacity a palette gives any entry.
std::uint8_t opacity(const PdsData& palette) {
  std::uint8_t strongest = 0;
  // An empty palette gives 0, so any palette with entries is at least as opaque.
  for (const PaletteEntry& e : palette.entries) strongest = std::max(strongest, e.alpha);
  return strongest;
}

}  // namespace

bool same_picture(const ScreenEvent& a, const ScreenEvent& b) {
  // The cheap whole-event checks come first, so objects are compared only when these agree.
  if (a.palette.entries != b.palette.entries || a.objects.size() != b.objects.size() ||
      a.video_width != b.video_width || a.video_height != b.video_height) {
    return false;
  }
  for (std::size_t i = 0; i < a.objects.size(); ++i) {
    const PlacedObject& p = a.objects[i];
    const PlacedObject& q = b.objects[i];
    if (p.x != q.x || p.y != q.y || p.crop != q.crop) return false;
    // When the same shared bitmap is held, the content comparison is skipped.
    if (p.bitmap != q.bitmap &&
        (p.bitmap->width != q.bitmap->width || p.bitmap->ids != q.bitmap->ids)) {
      return false;
    }
  }
  return true;
}

void ScreenEvents::remember(const DecodedDisplaySet& decoded) {
  for (const DecodedPalette& p : decoded.palettes) palettes_[p.palette.id] = p.palette;
  for (const DecodedObject& o : decoded.objects) {
    // An object that failed to decode leaves any earlier bitmap with its id in place.
    if (!o.decoded || !o.width || !o.height) continue;
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = *o.width;
    bitmap->height = *o.height;
    bitmap->ids = o.pixels;
    // A new shared bitmap replaces the old one in the map, while events already holding the old
    // one keep it.
    objects_[o.id] = std::move(bitmap);
  }
}

std::optional<ScreenEvent> ScreenEvents::end_current(double at_ms) {
  if (!current_) return std::nullopt;
  // Moving from an optional leaves it engaged, so the explicit reset is what empties current_.
  std::optional<ScreenEvent> ended = std::move(current_);
  current_.reset();
  ended->end_ms = at_ms;
  return ended;
}

std::optional<ScreenEvent> ScreenEvents::push(const DisplaySet& set) {
  decode_into(set, decoded_);
  // A set without a composition is dropped whole: its palettes and objects are not remembered
  // either.
  if (!decoded_.composition) return std::nullopt;
  const PcsData& pcs = *decoded_.composition;
  // The maps are cleared before remember, so this set's own definitions survive the Epoch Start.
  if (pcs.composition_state == CompositionState::EpochStart) {
    objects_.clear();
    palettes_.clear();
  }
  remember(decoded_);
  const auto palette = palettes_.find(pcs.palette_id);

  // On equal opacity the event keeps the palette it already has.
  if (pcs.palette_only) {
    if (current_ && palette != palettes_.end() &&
        opacity(palette->second) > opacity(current_->palette)) {
      current_->palette = palette->second;
    }
    return std::nullopt;
  }

  // Every full composition ends the current event at its own time, including one that shows
  // nothing.
  std::optional<ScreenEvent> ended = end_current(set.pts_ms);
  ScreenEvent next;
  next.start_ms = set.pts_ms;
  next.video_width = pcs.video_width;
  next.video_height = pcs.video_height;
  if (palette != palettes_.end()) next.palette = palette->second;
  for (const CompositionObject& o : pcs.objects) {
    const auto bitmap = objects_.find(o.object_id);
    if (bitmap == objects_.end()) continue;  // never defined: nothing to show
    next.objects.push_back({bitmap->second, o.x, o.y, o.crop});
  }
  // A stable sort keeps the composition's order among objects at the same y.
  std::ranges::stable_sort(next.objects, {}, &PlacedObject::y);
  // An empty composition only ends the previous event; no event is kept for a blank screen.
  if (!next.objects.empty()) current_ = std::move(next);
  return ended;
}

std::optional<ScreenEvent> ScreenEvents::finish(double open_ms) {
  if (!current_) return std::nullopt;
  return end_current(current_->start_ms + open_ms);
}

}  // namespace capsift::ocr
