// The presentation composition the bench generators write: a 1920x1080
// epoch start placing object 0 in window 0 at (x, y), or, without an object,
// the normal composition that clears the screen.
#pragma once

#include <cstdint>

#include "capsift/payload.hpp"

namespace capsift::bench {

inline PcsData composition(std::uint16_t number, bool with_object, std::uint16_t x = 0,
                           std::uint16_t y = 0) {
  PcsData pcs;
  pcs.video_width = 1920;
  pcs.video_height = 1080;
  pcs.composition_number = number;
  pcs.composition_state = with_object ? CompositionState::EpochStart : CompositionState::Normal;
  if (with_object) pcs.objects.push_back({0, 0, x, y, {}});
  return pcs;
}

}  // namespace capsift::bench
