#include "mkv/adler32.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <utility>
#include <vector>

namespace capsift::mkv {
namespace {

TEST(Adler32, AgreesWithZlibOnEveryLengthAndStart) {
  // Lengths around the 32-byte steps and the reduction blocks, all-0xFF
  // runs (the largest sums) and random bytes, from a fresh and a continued
  // checksum.
  std::mt19937 rng(7);
  std::vector<std::uint8_t> random(300'000);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  const std::vector<std::uint8_t> ones(300'000, 0xFF);
  for (const std::vector<std::uint8_t>* data : {&std::as_const(random), &ones}) {
    for (const std::size_t n :
         {0u, 1u, 31u, 32u, 33u, 95u, 5552u, 131'071u, 131'072u, 131'105u, 300'000u}) {
      for (const std::uint32_t start : {1u, 0xFFF0FFF0u}) {
        const std::span<const std::uint8_t> bytes(data->data(), n);
        const auto expected =
            static_cast<std::uint32_t>(::adler32(start, bytes.data(), static_cast<uInt>(n)));
        EXPECT_EQ(adler32(start, bytes), expected) << n << " from " << start;
      }
    }
  }
}

}  // namespace
}  // namespace capsift::mkv
