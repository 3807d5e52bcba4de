/*
 * Keeps the on-screen state of a PGS stream across display sets and renders it. push() decodes a
 * set, and an epoch start empties the stored objects and palettes before remember() files the
 * set's palettes and decoded objects by id. place() then resolves the composition's object
 * references against that store into cropped, frame-clipped placements, their bounding region and
 * the palette's colours. draw() fills a caller buffer sized to region() from those placements,
 * which point into objects_ and so are rebuilt after remember() on each push.
 */
#include "capsift/screen.hpp"

#include <algorithm>

#include "capsift/limits.hpp"

namespace capsift {

bool Screen::push(const DisplaySet& set) {
  decode_into(set, decoded_);
  // A set without a composition changes no stored state and reports false.
  if (!decoded_.composition) return false;
  composition_ = *decoded_.composition;
  if (composition_->composition_state == CompositionState::EpochStart) {
    objects_.clear();
    palettes_.fill(std::nullopt);
  }
  remember();
  place();
  return true;
}

void Screen::remember() {
  for (const DecodedPalette& p : decoded_.palettes) palettes_[p.palette.id] = p.palette;
  for (DecodedObject& o : decoded_.objects) {
    // An object that failed to decode or has no size is skipped, so an earlier stored object with
    // that id stays as it was.
    if (!o.decoded || !o.width || !o.height) continue;
    // Ids are found by a linear search; an unseen id is appended with an empty buffer before being
    // filled.
    auto found = std::ranges::find(objects_, o.id, &StoredObject::id);
    if (found == objects_.end())
      found = objects_.insert(objects_.end(), StoredObject{o.id, 0, 0, {}});
    found->width = *o.width;
    found->height = *o.height;
    // The decoded buffer is handed over; the next decode grows the old one.
    found->pixels.swap(o.pixels);
  }
}

void Screen::place() {
  const PcsData& pcs = *composition_;
  placed_.clear();
  region_.reset();
  // Left and top start at the maximum so the first placement sets them; right and bottom are
  // exclusive edges.
  std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  bool forced = false;
  // The picture never exceeds the frame, and the frame is bounded however
  // large a video size the composition declares.
  const std::uint32_t frame_width = std::min<std::uint32_t>(pcs.video_width, kMaxImageSide);
  const std::uint32_t frame_height = std::min<std::uint32_t>(pcs.video_height, kMaxImageSide);
  for (const CompositionObject& co : pcs.objects) {
    const auto obj = std::ranges::find(objects_, co.object_id, &StoredObject::id);
    if (obj == objects_.end()) continue;
    Placed p{&*obj, 0, 0, obj->width, obj->height, co.x, co.y};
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
    // The region is forced when any object placed in it is forced.
    forced = forced || co.forced;
    placed_.push_back(p);
  }
  if (placed_.empty()) return;
  region_ = ScreenRegion{static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
                         right - left, bottom - top, forced};
  const PdsData empty;
  // A palette id not defined in the epoch falls back to an empty palette; the colour matrix
  // follows the declared video height, not the clamped frame.
  const auto& palette = palettes_[pcs.palette_id];
  colours_ = palette_rgba(palette ? *palette : empty, color_matrix_for_height(pcs.video_height));
}

std::optional<ScreenRegion> Screen::region() const {
  return region_;
}

bool Screen::draw(std::span<Rgba> out) const {
  // The buffer must match the region exactly: a region 200 by 50 needs 10000 pixels.
  if (!region_ || out.size() != std::size_t{region_->width} * region_->height) return false;
  std::ranges::fill(out, Rgba{});
  std::uint8_t alpha = 0;
  for (const Placed& p : placed_) {
    for (std::uint32_t row = 0; row < p.height; ++row) {
      const std::uint8_t* src =
          p.object->pixels.data() + std::size_t{p.src_y + row} * p.object->width + p.src_x;
      Rgba* dst =
          out.data() + std::size_t{p.y - region_->y + row} * region_->width + (p.x - region_->x);
      for (std::uint32_t col = 0; col < p.width; ++col) {
        dst[col] = colours_[src[col]];
        alpha |= dst[col].a;
      }
    }
  }
  // False means every written pixel is fully transparent, as alpha ORs them all.
  return alpha != 0;
}

}  // namespace capsift
