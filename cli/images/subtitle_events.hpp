// Subtitle events: what a PGS stream shows, as images with times.
//
// An event begins at a display set that shows at least one visible pixel
// and lasts until the next display set that changes what is shown (other
// objects, other positions, another palette) or clears the screen. Its image
// is the picture the display set's composition shows (capsift/screen.hpp).
// A display set that shows exactly the same image again (an Acquisition
// Point repeating the screen) continues the event.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/screen.hpp"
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
  // The picture the last composition shows, into `shown_`; false when it
  // shows nothing visible.
  bool compose();

  Screen screen_;
  std::optional<PcsData> first_;
  std::optional<SubtitleEvent> current_;
  SubtitleEvent shown_;
};

}  // namespace capsift::cli
