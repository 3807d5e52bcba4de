// Times as people write them: "90", "1:30", "01:02:03.5".
#pragma once

#include <optional>
#include <string_view>

#include "capsift/export.hpp"

namespace capsift {

// A time in milliseconds: seconds, MM:SS or HH:MM:SS, each part a decimal
// float (sign, fraction, exponent, inf and nan allowed, no blanks). A sign
// before the first part is the whole time's: "-1:30" is -90 000 ms and
// "-0:00:02" is -2000 ms; a later part's sign is its own ("1:-30" is
// 30 000 ms). Nothing when the text is not a valid time. No range check:
// "1:75" is 135 000 ms and "-5" is -5000 ms; a time on a stream, never
// negative, is checked by its reader.
CAPSIFT_API std::optional<double> parse_timestamp(std::string_view text);

}  // namespace capsift
