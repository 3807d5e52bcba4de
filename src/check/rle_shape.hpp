// The exact shape of run-length coded object data.
//
// decode_rle (capsift/rle.hpp) is lenient on purpose, as players are: it
// pads short lines, cuts long runs and ignores what is left over, so a
// damaged object still shows. The checker needs the opposite: whether the
// coded data is exactly `height` lines of exactly `width` pixels, each
// ended by its 00 00 code, with nothing after the last. The code forms are
// those listed in capsift/rle.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace capsift::check {

// Nothing when `coded` has exactly that shape; otherwise a one-line
// description of the first place where it does not. Reads every byte once
// and allocates only for the description.
std::optional<std::string> rle_shape_fault(std::span<const std::uint8_t> coded, std::uint16_t width,
                                           std::uint16_t height);

}  // namespace capsift::check
