// UTF-8 checks for text read from files and command lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "capsift/export.hpp"

namespace capsift {

// Checks UTF-8 validity; on a fault returns the text describing it, in the
// form "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
CAPSIFT_API std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes);

// The bytes as UTF-8 text, each maximal invalid subsequence replaced by
// U+FFFD (the replacement character).
CAPSIFT_API std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace capsift
