#include "capsift/rle.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace capsift {

namespace {

constexpr std::size_t kMaxPiece = 16383;  // a 14-bit run length
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Index (0..8) of the first non-zero byte of `v` in memory order; 8 when
// all are zero.
std::size_t first_set_byte(std::uint64_t v) {
  if (v == 0) return 8;
  if constexpr (kLittleEndian) return static_cast<std::size_t>(std::countr_zero(v)) / 8;
  return static_cast<std::size_t>(std::countl_zero(v)) / 8;
}

// The high bit of every zero byte of `v`; exact up to the first zero byte in
// memory order on little-endian machines (a borrow may flag later bytes).
std::uint64_t zero_bytes(std::uint64_t v) {
  return (v - kOnes) & ~v & kHighs;
}

// Copies the literal pixels (non-zero bytes) at `in` to `out`, stopping at
// the first 0x00, the end of input or the end of output. Text bitmaps have
// short literal stretches (anti-aliased edges), handled in one word: it is
// stored with every byte from the first zero on cleared, which is harmless
// because output beyond the write position is still all colour 0. Longer
// stretches (noise, dithering) go to the library's vectorised scan and copy.
std::size_t copy_literals(const std::uint8_t* in, std::size_t in_left, std::uint8_t* out,
                          std::size_t out_left) {
  if constexpr (kLittleEndian) {
    if (in_left >= 8 && out_left >= 8) {
      const std::uint64_t w = load64(in);
      const std::uint64_t zeros = zero_bytes(w);
      if (zeros != 0) {
        const unsigned first_zero_bit = static_cast<unsigned>(std::countr_zero(zeros)) - 7;
        const std::uint64_t kept = first_zero_bit == 0 ? 0 : w & (~0ull >> (64 - first_zero_bit));
        std::memcpy(out, &kept, 8);
        return first_zero_bit / 8;
      }
    }
  }
  const std::size_t limit = std::min(in_left, out_left);
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(in, 0, limit));
  const std::size_t n = zero ? static_cast<std::size_t>(zero - in) : limit;
  std::memcpy(out, in, n);
  return n;
}

// End of the run of `colour` starting at `p`, at most `row_end`. `buf_end`
// bounds the reads: a whole word is compared wherever one is readable.
const std::uint8_t* run_end(const std::uint8_t* p, const std::uint8_t* row_end,
                            const std::uint8_t* buf_end, std::uint8_t colour) {
  const std::uint64_t pattern = kOnes * colour;
  // Long runs (transparent rows) go 32 pixels a step.
  while (row_end - p >= 32) {
    const std::uint64_t diff = (load64(p) ^ pattern) | (load64(p + 8) ^ pattern) |
                               (load64(p + 16) ^ pattern) | (load64(p + 24) ^ pattern);
    if (diff != 0) break;
    p += 32;
  }
  while (p < row_end && buf_end - p >= 8) {
    const std::size_t same = first_set_byte(load64(p) ^ pattern);
    if (same < 8) return std::min(p + same, row_end);
    p += 8;
  }
  while (p < row_end && *p == colour) ++p;
  return std::min(p, row_end);
}

// Codes one piece of at most kMaxPiece pixels; writes at most 2 bytes per
// pixel.
std::uint8_t* put_piece(std::uint8_t* o, std::uint8_t colour, std::size_t len) {
  const auto lo = static_cast<std::uint8_t>(len);
  const auto hi = static_cast<std::uint8_t>(len >> 8);
  if (colour == 0) {
    *o++ = 0x00;
    if (len < 64) {
      *o++ = lo;
    } else {
      *o++ = 0x40 | hi;
      *o++ = lo;
    }
    return o;
  }
  if (len <= 2) {
    *o++ = colour;
    if (len == 2) *o++ = colour;
    return o;
  }
  *o++ = 0x00;
  if (len < 64) {
    *o++ = 0x80 | lo;
  } else {
    *o++ = 0xC0 | hi;
    *o++ = lo;
  }
  *o++ = colour;
  return o;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_rle(std::span<const std::uint8_t> coded,
                                                    std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint8_t> out;
  if (!decode_rle_into(coded, width, height, out)) return std::nullopt;
  return out;
}

bool decode_rle_into(std::span<const std::uint8_t> coded, std::uint16_t width, std::uint16_t height,
                     std::vector<std::uint8_t>& out) {
  const std::size_t total = std::size_t{width} * height;
  if (total > kMaxObjectPixels) return false;
  // All zeros, so colour-0 runs, end-of-line padding and whatever the input
  // does not reach need no writes: only the cursor moves.
  out.assign(total, 0);
  if (total == 0) return true;
  std::uint8_t* const base = out.data();
  std::size_t pos = 0;
  std::size_t line_start = 0;
  const std::uint8_t* in = coded.data();
  const std::uint8_t* const end = in + coded.size();

  while (in < end && pos < total) {
    if (*in != 0) {
      const std::size_t n = copy_literals(in, end - in, base + pos, total - pos);
      in += n;
      pos += n;
      continue;
    }
    const std::size_t left = end - in;
    if (left < 2) break;  // a lone 0x00 at the very end
    const std::uint8_t form = in[1];
    std::size_t len = form & 0x3F;
    std::uint8_t colour = 0;
    switch (form >> 6) {
      case 0:
        in += 2;
        if (len == 0) {  // end of line
          const std::size_t line = pos - line_start;
          if (line < width) pos = std::min(total, pos + (width - line));
          line_start = pos;
          continue;
        }
        break;
      case 1:
        if (left < 3) return false;
        len = (len << 8) | in[2];
        in += 3;
        break;
      case 2:
        if (left < 3) return false;
        colour = in[2];
        in += 3;
        break;
      default:
        if (left < 4) return false;
        len = (len << 8) | in[2];
        colour = in[3];
        in += 4;
        break;
    }
    len = std::min(len, total - pos);
    if (colour != 0) std::memset(base + pos, colour, len);
    pos += len;
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> encode_rle(std::span<const std::uint8_t> pixels,
                                                    std::uint16_t width, std::uint16_t height) {
  const std::size_t total = std::size_t{width} * height;
  if (pixels.size() != total) return std::nullopt;
  if (total == 0) return std::vector<std::uint8_t>{};

  // Each row is coded through a pointer into a scratch row sized for the
  // worst case (2 bytes per pixel, a lone colour-0 pixel, plus the end of
  // line), then appended to the output: growing the output itself to a worst
  // case would touch (zero-fill) far more memory than the code needs.
  const std::size_t row_worst = 2 * std::size_t{width} + 2;
  const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(row_worst);
  std::vector<std::uint8_t> out;
  out.reserve(total / 8 + 2 * std::size_t{height});
  const std::uint8_t* const buf_end = pixels.data() + total;

  for (const std::uint8_t* row = pixels.data(); row < buf_end; row += width) {
    std::uint8_t* o = scratch.get();
    const std::uint8_t* const row_end = row + width;
    for (const std::uint8_t* p = row; p < row_end;) {
      // Eight single pixels of non-zero colours, each unlike the next, code
      // as themselves (noise, dithering).
      if (row_end - p > 8) {
        const std::uint64_t w = load64(p);
        if (zero_bytes(w) == 0 && zero_bytes(w ^ load64(p + 1)) == 0) {
          std::memcpy(o, &w, 8);
          o += 8;
          p += 8;
          continue;
        }
      }
      const std::uint8_t colour = *p;
      const std::uint8_t* const q = run_end(p + 1, row_end, buf_end, colour);
      std::size_t len = static_cast<std::size_t>(q - p);
      for (; len > kMaxPiece; len -= kMaxPiece) o = put_piece(o, colour, kMaxPiece);
      o = put_piece(o, colour, len);
      p = q;
    }
    *o++ = 0x00;
    *o++ = 0x00;
    out.insert(out.end(), scratch.get(), o);
  }
  return out;
}

}  // namespace capsift
