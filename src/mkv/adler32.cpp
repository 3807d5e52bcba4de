#include "mkv/adler32.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace capsift::mkv {

namespace {

constexpr std::uint32_t kModulus = 65521;  // the largest prime below 2^16

std::uint32_t zlib_adler32(std::uint32_t adler, std::span<const std::uint8_t> data) {
  uLong value = adler;
  while (!data.empty()) {
    const std::size_t n = std::min<std::size_t>(data.size(), UINT_MAX);
    value = ::adler32(value, data.data(), static_cast<uInt>(n));
    data = data.subspan(n);
  }
  return static_cast<std::uint32_t>(value);
}

#if defined(__x86_64__)

// Adler-32 keeps a = 1 + the sum of the bytes and b = the sum of every
// intermediate a, both modulo 65521. Over a run of 32-byte chunks c_0 ...
// c_{k-1} with byte sums S_j, starting from (a, b):
//
//   a' = a + sum_j S_j
//   b' = b + 32k a + sum_j 32 (S_0 + ... + S_{j-1}) + sum_j sum_i (32 - i) c_j[i]
//
// The loop keeps the byte sums, the running total of the prefix sums and
// the weighted sums in vector lanes, and reduces modulo 65521 once per
// block of chunks: kBlockChunks keeps every lane far from overflowing (the
// weighted sums grow by at most 32 640 per chunk in 32-bit lanes; the sums
// live in 64-bit lanes).
constexpr std::size_t kChunk = 32;
constexpr std::size_t kBlockChunks = 4096;

std::uint64_t sum_u64_lanes(__m256i v) __attribute__((target("avx2")));
std::uint64_t sum_u64_lanes(__m256i v) {
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

std::uint32_t avx2_adler32(std::uint32_t adler, std::span<const std::uint8_t> data)
    __attribute__((target("avx2")));
std::uint32_t avx2_adler32(std::uint32_t adler, std::span<const std::uint8_t> data) {
  std::uint64_t a = adler & 0xFFFF;
  std::uint64_t b = adler >> 16;
  const __m256i weights =
      _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                       13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  while (data.size() >= kChunk) {
    const std::size_t chunks = std::min(data.size() / kChunk, kBlockChunks);
    __m256i sums = zero;      // byte sums, 4 x 64-bit
    __m256i prefixes = zero;  // running total of the byte sums before each chunk
    __m256i weighted = zero;  // sum of (32 - i) x byte, 8 x 32-bit
    const std::uint8_t* p = data.data();
    for (std::size_t j = 0; j < chunks; ++j, p += kChunk) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      prefixes = _mm256_add_epi64(prefixes, sums);
      sums = _mm256_add_epi64(sums, _mm256_sad_epu8(bytes, zero));
      weighted =
          _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
    }
    const std::size_t n = chunks * kChunk;
    b += a * n + kChunk * sum_u64_lanes(prefixes) +
         sum_u64_lanes(_mm256_add_epi64(_mm256_unpacklo_epi32(weighted, zero),
                                        _mm256_unpackhi_epi32(weighted, zero)));
    a += sum_u64_lanes(sums);
    a %= kModulus;
    b %= kModulus;
    data = data.subspan(n);
  }
  for (const std::uint8_t byte : data) {
    a += byte;
    b += a;
  }
  a %= kModulus;
  b %= kModulus;
  return static_cast<std::uint32_t>(b << 16 | a);
}

#endif

}  // namespace

std::uint32_t adler32(std::uint32_t adler, std::span<const std::uint8_t> data) {
#if defined(__x86_64__)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  if (has_avx2) return avx2_adler32(adler, data);
#endif
  return zlib_adler32(adler, data);
}

}  // namespace capsift::mkv
