// What the current epoch has defined, for one track.
//
// An epoch runs from an Epoch Start composition to the next one. Its
// windows, palettes and objects, once defined, stay defined until the
// epoch ends: later compositions (Normal, Acquisition Point) may show
// them without carrying them again, and may redefine them. A composition
// can only be shown right when everything it names is defined in its
// epoch, in its own display set or an earlier one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "capsift/payload.hpp"

namespace capsift::check {

struct ObjectShape {
  std::uint8_t version = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

struct EpochState {
  // Window and palette ids are one byte, so each has its own slot.
  std::array<std::optional<WindowDefinition>, 256> windows;
  std::array<bool, 256> palettes{};
  // Object ids are 16 bits; an epoch defines a handful.
  std::unordered_map<std::uint16_t, ObjectShape> objects;

  void clear() {
    windows.fill(std::nullopt);
    palettes.fill(false);
    objects.clear();
  }
};

}  // namespace capsift::check
