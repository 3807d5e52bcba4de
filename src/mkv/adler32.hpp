// The Adler-32 checksum that ends every zlib stream.
//
// zlib's own adler32() adds one byte at a time and costs about as much as
// inflating the highly repetitive run-length data of subtitle bitmaps. This
// one sums 32 bytes per step with AVX2 where the processor has it, and
// falls back to zlib's elsewhere; both give the same value.
#pragma once

#include <cstdint>
#include <span>

namespace capsift::mkv {

// The checksum of `data` continued from `adler` (1 for a fresh stream).
std::uint32_t adler32(std::uint32_t adler, std::span<const std::uint8_t> data);

}  // namespace capsift::mkv
