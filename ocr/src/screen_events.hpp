// What a track's display sets put on the screen, as a series of events:
// each one a set of placed objects shown from one display set's time to the
// next that changes them.
//
// A decoder's memory is kept as a player keeps it: within an epoch an
// object or a palette, once defined, stays until redefined, and a
// composition may show objects defined in earlier display sets. An Epoch
// Start forgets them all. A display set that only updates the palette (a
// fade) does not end the event: the event keeps the most opaque palette
// it was shown with, which is the one its text reads best in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "capsift/decode.hpp"
#include "capsift/display_set.hpp"
#include "capsift/payload.hpp"

namespace capsift::ocr {

// A decoded object, shared by the events that show it.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> ids;  // width x height palette ids
};

struct PlacedObject {
  std::shared_ptr<const Bitmap> bitmap;
  int x = 0;
  int y = 0;
  std::optional<CropRect> crop;
  friend bool operator==(const PlacedObject&, const PlacedObject&) = default;
};

struct ScreenEvent {
  double start_ms = 0.0;
  double end_ms = 0.0;
  std::vector<PlacedObject> objects;  // top to bottom
  PdsData palette;
  // The video frame the composition places the objects in.
  int video_width = 0;
  int video_height = 0;
};

// Whether two events show the same picture: the same bitmaps (compared by
// content, as an acquisition point sends its objects again), placed and
// cropped alike, in the same colours.
bool same_picture(const ScreenEvent& a, const ScreenEvent& b);

class ScreenEvents {
 public:
  // Takes the next display set; returns the event it ends, if any.
  std::optional<ScreenEvent> push(const DisplaySet& set);
  // The end of the track: the event still on screen, ended `open_ms` after
  // it began.
  std::optional<ScreenEvent> finish(double open_ms);

 private:
  void remember(const DecodedDisplaySet& decoded);
  std::optional<ScreenEvent> end_current(double at_ms);

  DecodedDisplaySet decoded_;  // reused: its buffers grow once
  std::map<std::uint16_t, std::shared_ptr<const Bitmap>> objects_;
  std::map<std::uint8_t, PdsData> palettes_;
  std::optional<ScreenEvent> current_;
};

}  // namespace capsift::ocr
