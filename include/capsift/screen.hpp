// Screen: what a PGS track shows, composed as a player composes it.
//
// The picture a composition shows is the union of its objects' rectangles
// on the video plane, cut to the video frame (what lies outside it is never
// seen): each composition object's bitmap, cut to its crop rectangle when
// it has one, placed at its position, coloured through the composition's
// palette (BT.709 for video of 720 lines and more, BT.601 below); pixels
// between objects are transparent.
//
// Objects and palettes live for an epoch: a Normal composition may show
// objects and use palettes that earlier display sets defined, so a Screen
// keeps the latest definition of each id until the next Epoch Start. Push
// every display set of a track in order (or, for one display set, those of
// its epoch from its Epoch Start or Acquisition Point on), then ask what
// the last one shows:
//
//   capsift::Screen screen;
//   for (const auto& set : epoch) screen.push(set);
//   if (auto region = screen.region()) {
//     std::vector<capsift::Rgba> pixels(std::size_t{region->width} * region->height);
//     bool visible = screen.draw(pixels);
//   }
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capsift/decode.hpp"
#include "capsift/display_set.hpp"
#include "capsift/export.hpp"
#include "capsift/payload.hpp"

namespace capsift {

// Where the picture of a composition lies on the video plane.
struct ScreenRegion {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint32_t width = 0;   // at most kMaxImageSide (capsift/limits.hpp)
  std::uint32_t height = 0;  // at most kMaxImageSide
  bool forced = false;       // some object placed is forced
};

class CAPSIFT_API Screen {
 public:
  // Takes the next display set of the track. False, and nothing changed,
  // when it has no readable composition.
  bool push(const DisplaySet& set);

  // The composition last taken; nothing before the first.
  const std::optional<PcsData>& composition() const { return composition_; }

  // The region the last composition's objects cover; nothing when it places
  // no object that is defined and inside the frame.
  std::optional<ScreenRegion> region() const;

  // Draws the last composition's picture into `out`, region()'s width x
  // height pixels, row-major (a span of another size draws nothing).
  // Whether any pixel drawn is visible (alpha not 0).
  bool draw(std::span<Rgba> out) const;

 private:
  struct StoredObject {
    std::uint16_t id = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> pixels;
  };
  // An object's part on the picture.
  struct Placed {
    const StoredObject* object = nullptr;
    std::uint16_t src_x = 0, src_y = 0, width = 0, height = 0;  // inside the object
    std::uint32_t x = 0, y = 0;                                 // on the video plane
  };

  void remember();
  void place();

  DecodedDisplaySet decoded_;  // the display set last taken
  std::optional<PcsData> composition_;
  std::vector<StoredObject> objects_;
  std::array<std::optional<PdsData>, 256> palettes_;
  std::vector<Placed> placed_;          // the last composition's objects
  std::optional<ScreenRegion> region_;  // what they cover
  std::array<Rgba, 256> colours_{};     // its palette, each entry id's colour
};

}  // namespace capsift
