// Subtitle events: what a PGS stream shows, as images with times.
//
// An event begins at a display set that shows at least one object and
// lasts until the next display set that changes what is shown (other
// objects, other positions, another palette) or clears the screen. Its
// image is the union of the shown objects' rectangles on the video plane,
// cut to the video frame (what lies outside it is never seen):
// each composition object's bitmap, cut to its crop rectangle when it has
// one, placed at its position, coloured through the composition's palette
// (BT.709 for video of 720 lines and more, BT.601 below); pixels between
// objects are transparent.
//
// Objects and palettes live for an epoch: a Normal composition may show
// objects and use palettes that earlier display sets defined, so the
// tracker keeps the latest definition of each id until the next Epoch
// Start. A display set that shows exactly the same image again (an
// Acquisition Point repeating the screen) continues the event.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "capsift/decode.hpp"
#include "capsift/display_set.hpp"
#include "images/png.hpp"

namespace capsift::cli {

struct SubtitleEvent {
  std::uint64_t start_pts = 0;  // 90 kHz ticks
  std::uint64_t end_pts = 0;
  std::uint16_t x = 0;  // the image's place on the video plane
  std::uint16_t y = 0;
  bool forced = false;  // some shown object is forced
  RgbaImage image;
};

class EventTracker {
 public:
  // Takes the next display set of the track; returns the event it ends.
  std::optional<SubtitleEvent> push(const DisplaySet& set);

  // The event still shown after the last display set. A stream cut at a
  // range's end (`range_end`) ends it there, if that is after its start
  // (nothing otherwise); a stream that just ends without clearing the
  // screen shows it for kOpenEventMs (capsift/ticks.hpp), as `ocr` does.
  std::optional<SubtitleEvent> finish(std::optional<std::uint64_t> range_end);

  // The first readable composition seen: the stream's video size and
  // frame-rate byte.
  const std::optional<PcsData>& first_composition() const { return first_; }

 private:
  struct StoredObject {
    std::uint16_t id = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> pixels;
  };

  void remember(const DecodedDisplaySet& decoded);
  // The image `pcs` shows, into `shown_`; false when it shows nothing.
  bool compose(const PcsData& pcs);
  const StoredObject* object(std::uint16_t id) const;

  DecodedDisplaySet decoded_;
  std::vector<StoredObject> objects_;
  std::array<std::optional<PdsData>, 256> palettes_;
  std::optional<PcsData> first_;
  std::optional<SubtitleEvent> current_;
  SubtitleEvent shown_;
};

}  // namespace capsift::cli
