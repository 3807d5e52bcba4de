#include "images/subtitle_events.hpp"

#include <algorithm>

#include "capsift/ticks.hpp"
#include "tool_limits.hpp"

namespace capsift::cli {
namespace {

struct Placed {
  std::uint16_t src_x, src_y, width, height;  // inside the object
  std::uint32_t x, y;                         // on the video plane
};

bool same_screen(const SubtitleEvent& a, const SubtitleEvent& b) {
  return a.x == b.x && a.y == b.y && a.forced == b.forced && a.image == b.image;
}

}  // namespace

const EventTracker::StoredObject* EventTracker::object(std::uint16_t id) const {
  const auto found = std::ranges::find(objects_, id, &StoredObject::id);
  return found == objects_.end() ? nullptr : &*found;
}

void EventTracker::remember(const DecodedDisplaySet& decoded) {
  for (const DecodedPalette& p : decoded.palettes) palettes_[p.palette.id] = p.palette;
  for (const DecodedObject& o : decoded.objects) {
    if (!o.decoded || !o.width || !o.height) continue;
    auto found = std::ranges::find(objects_, o.id, &StoredObject::id);
    if (found == objects_.end())
      found = objects_.insert(objects_.end(), StoredObject{o.id, 0, 0, {}});
    found->width = *o.width;
    found->height = *o.height;
    found->pixels.assign(o.pixels.begin(), o.pixels.end());
  }
}

bool EventTracker::compose(const PcsData& pcs) {
  std::vector<std::pair<const StoredObject*, Placed>> placed;
  std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  bool forced = false;
  // The picture never exceeds the frame, and the frame is bounded however
  // large a video size the composition declares.
  const std::uint32_t frame_width = std::min<std::uint32_t>(pcs.video_width, kMaxImageSide);
  const std::uint32_t frame_height = std::min<std::uint32_t>(pcs.video_height, kMaxImageSide);
  for (const CompositionObject& co : pcs.objects) {
    const StoredObject* obj = object(co.object_id);
    if (obj == nullptr) continue;
    Placed p{0, 0, obj->width, obj->height, co.x, co.y};
    if (co.crop) {
      // The crop rectangle, cut to the object.
      p.src_x = std::min(co.crop->x, obj->width);
      p.src_y = std::min(co.crop->y, obj->height);
      p.width =
          static_cast<std::uint16_t>(std::min<std::uint32_t>(co.crop->width, obj->width - p.src_x));
      p.height = static_cast<std::uint16_t>(
          std::min<std::uint32_t>(co.crop->height, obj->height - p.src_y));
    }
    // Only the part inside the video frame is seen.
    if (p.x >= frame_width || p.y >= frame_height) continue;
    p.width = static_cast<std::uint16_t>(std::min<std::uint32_t>(p.width, frame_width - p.x));
    p.height = static_cast<std::uint16_t>(std::min<std::uint32_t>(p.height, frame_height - p.y));
    if (p.width == 0 || p.height == 0) continue;
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x + p.width);
    bottom = std::max(bottom, p.y + p.height);
    forced = forced || co.forced;
    placed.emplace_back(obj, p);
  }
  if (placed.empty()) return false;

  const PdsData empty;
  const auto& palette = palettes_[pcs.palette_id];
  const auto rgba =
      palette_rgba(palette ? *palette : empty, color_matrix_for_height(pcs.video_height));
  RgbaImage& image = shown_.image;
  image.width = right - left;
  image.height = bottom - top;
  image.pixels.assign(std::size_t{image.width} * image.height, Rgba{});
  bool visible = false;
  for (const auto& [obj, p] : placed) {
    for (std::uint32_t row = 0; row < p.height; ++row) {
      const std::uint8_t* src =
          obj->pixels.data() + std::size_t{p.src_y + row} * obj->width + p.src_x;
      Rgba* dst = image.pixels.data() + std::size_t{p.y - top + row} * image.width + (p.x - left);
      for (std::uint32_t col = 0; col < p.width; ++col) {
        dst[col] = rgba[src[col]];
        visible = visible || dst[col].a != 0;
      }
    }
  }
  // A screen of nothing but transparent pixels shows nothing.
  if (!visible) return false;
  shown_.x = static_cast<std::uint16_t>(left);
  shown_.y = static_cast<std::uint16_t>(top);
  shown_.forced = forced;
  return true;
}

std::optional<SubtitleEvent> EventTracker::push(const DisplaySet& set) {
  decode_into(set, decoded_);
  if (!decoded_.composition) return std::nullopt;
  const PcsData& pcs = *decoded_.composition;
  if (!first_) first_ = pcs;
  if (pcs.composition_state == CompositionState::EpochStart) {
    objects_.clear();
    palettes_.fill(std::nullopt);
  }
  remember(decoded_);
  const bool shows = compose(pcs);
  if (shows && current_ && same_screen(*current_, shown_)) return std::nullopt;
  std::optional<SubtitleEvent> ended;
  if (current_) {
    current_->end_pts = set.pts;
    ended = std::move(current_);
    current_.reset();
  }
  if (shows) {
    current_ = shown_;
    current_->start_pts = set.pts;
  }
  return ended;
}

std::optional<SubtitleEvent> EventTracker::finish(std::optional<std::uint64_t> range_end) {
  std::optional<SubtitleEvent> last = std::move(current_);
  current_.reset();
  if (!last) return std::nullopt;
  const std::uint64_t end = range_end ? *range_end : last->start_pts + ms_to_ticks(kOpenEventMs);
  if (end <= last->start_pts) return std::nullopt;
  last->end_pts = end;
  return last;
}

}  // namespace capsift::cli
