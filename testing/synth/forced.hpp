// A track with forced and unforced subtitles, built from decoded parts:
// objects flagged forced (0x40) beside unforced ones, in epochs that start
// unforced, fade through a palette update, repeat at an Acquisition Point
// and end in clearing compositions. Objects 1 to 4 are 4x2 pixels of one
// colour (palette entry 1 for odd ids, 2 for even ones).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capsift/builder.hpp"

namespace capsift::synth {

inline ObjectBitmap forced_test_bitmap(std::uint16_t id) {
  return ObjectBitmap{id, 0, 4, 2, std::vector<std::uint8_t>(8, id % 2 ? 1 : 2)};
}

struct ShownObject {
  std::uint16_t id;
  bool forced;
};

// A display set at `seconds` that shows `shown` (each object in window
// id % 2, at x = 100 * id), defining `objects` and, when given, palette 0
// at `palette_version`.
inline DisplaySet forced_test_set(double seconds, CompositionState state,
                                  std::vector<ShownObject> shown,
                                  std::vector<std::uint16_t> objects = {},
                                  std::optional<std::uint8_t> palette_version = std::nullopt,
                                  bool palette_only = false) {
  PcsData pcs;
  pcs.video_width = 1920;
  pcs.video_height = 1080;
  pcs.composition_state = state;
  pcs.palette_only = palette_only;
  for (const ShownObject& s : shown) {
    pcs.objects.push_back({s.id, static_cast<std::uint8_t>(s.id % 2),
                           static_cast<std::uint16_t>(100 * s.id), 900, std::nullopt, s.forced});
  }
  const auto pts = static_cast<std::uint64_t>(seconds * 90000);
  auto builder = DisplaySetBuilder(pts, pts).pcs(pcs);
  if (state != CompositionState::Normal || !objects.empty()) {
    builder = std::move(builder).wds({{{0, 100, 900, 200, 20}, {1, 0, 900, 500, 20}}});
  }
  if (palette_version) {
    builder = std::move(builder).palette(
        PdsData{0, *palette_version, {{1, 200, 128, 128, 255}, {2, 50, 128, 128, 255}}});
  }
  for (const std::uint16_t id : objects)
    builder = std::move(builder).object(forced_test_bitmap(id));
  return *std::move(builder).build();
}

// Nine display sets, one a second from 1 s; those at 3, 4, 6 and 7 s show
// forced objects (object 2, then 3).
inline std::vector<DisplaySet> forced_test_track() {
  using enum CompositionState;
  return {
      forced_test_set(1, EpochStart, {{1, false}}, {1}, 0),                // unforced
      forced_test_set(2, Normal, {}),                                      // clears it
      forced_test_set(3, EpochStart, {{1, false}, {2, true}}, {1, 2}, 0),  // forced 2 beside 1
      forced_test_set(4, Normal, {{1, false}, {2, true}}, {}, 1, true),    // a fade
      forced_test_set(5, Normal, {}),                                      // clears both
      forced_test_set(6, EpochStart, {{3, true}}, {3}, 0),                 // wholly forced
      forced_test_set(7, AcquisitionPoint, {{3, true}, {4, false}}, {3, 4}, 0),
      forced_test_set(8, EpochStart, {{4, false}}, {4}, 0),  // unforced again
      forced_test_set(9, Normal, {}),
  };
}

}  // namespace capsift::synth
