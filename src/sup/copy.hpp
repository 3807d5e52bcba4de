// Extracting a .sup file to a .sup file without decoding it.
//
// The display sets a .sup reader yields are contiguous byte ranges of the
// file, and writing them back reproduces those bytes exactly (the headed
// framing keeps every field as stored). So the ranges can be found from the
// segment headers and PCS payloads alone and copied inside the kernel, with
// the same result as reading, assembling and writing every segment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "capsift/byte_source.hpp"
#include "capsift/error.hpp"

namespace capsift::sup {

struct CopiedSets {
  std::uint64_t display_sets = 0;
  std::uint64_t segments = 0;
  // Why the copy stopped before the end of the input (a cut, damage, a read
  // error); every display set before that point was copied.
  std::optional<PgsError> input_error;
  std::uint64_t bytes = 0;  // copied to the output
};

// Copies to `out_fd` (open for writing, at offset 0) the display sets of the
// .sup bytes of `input` that an Extractor with the time range [start_ms, end_ms]
// would yield: sets before the start are skipped, the first set after the
// end ends the copy. An input that fails part way gives the sets before the
// failure and the error in `input_error`; the function itself fails only
// when writing to `out_fd` fails. A file is copied inside the kernel
// (copy_file_range), any other source through a buffer.
Result<CopiedSets> copy_display_sets(const std::shared_ptr<const ByteSource>& input,
                                     std::optional<double> start_ms, std::optional<double> end_ms,
                                     int out_fd);

}  // namespace capsift::sup
