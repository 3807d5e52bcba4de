// Run-length codec throughput against memcpy of the same number of pixels.
//
// Two 1920x1080 bitmaps: anti-aliased white text with a black outline, two
// lines near the bottom of an otherwise transparent plane (what subtitle
// authoring tools produce), and uniform noise, the codec's worst case. After
// the usual table, the run prints each benchmark's time as a multiple of the
// memcpy baseline, which copies into a buffer allocated once. Decoding
// allocates its output on every call, as its callers do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "capsift/rle.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kWidth = 1920;
constexpr std::uint16_t kHeight = 1080;
constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

struct Stroke {
  float x0, y0, x1, y1;
};

float distance(float px, float py, const Stroke& s) {
  const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const float len2 = dx * dx + dy * dy;
  const float t = len2 > 0 ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / len2, 0.f, 1.f) : 0;
  return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

// Palette ids by distance from the glyph's strokes: 1 fill, 2-5 fill blending
// into outline, 6 outline, 7-10 outline fading out, 0 transparent.
std::uint8_t shade(float d) {
  constexpr float kFill = 2.2f, kOutline = 2.0f;
  if (d <= kFill - 0.5f) return 1;
  if (d < kFill + 0.5f) return static_cast<std::uint8_t>(2 + (d - (kFill - 0.5f)) * 4);
  if (d <= kFill + kOutline - 0.5f) return 6;
  if (d < kFill + kOutline + 0.5f)
    return static_cast<std::uint8_t>(7 + (d - (kFill + kOutline - 0.5f)) * 4);
  return 0;
}

Bytes text_bitmap() {
  Bytes px(kPixels, 0);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> gx(5, 25), gy(4, 46);
  constexpr int kCell = 32, kCellHeight = 56, kChars = 44;
  for (int line = 0; line < 2; ++line) {
    const int top = 880 + line * 70;
    for (int c = 0; c < kChars; ++c) {
      if (rng() % 6 == 0) continue;  // a space
      const int left = (kWidth - kChars * kCell) / 2 + c * kCell;
      std::vector<Stroke> strokes(2 + rng() % 3);
      for (auto& s : strokes) s = {gx(rng), gy(rng), gx(rng), gy(rng)};
      for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < kCell; ++x) {
          float d = 1e9f;
          for (const auto& s : strokes) d = std::min(d, distance(x + 0.5f, y + 0.5f, s));
          if (const auto id = shade(d)) px[std::size_t(top + y) * kWidth + left + x] = id;
        }
      }
    }
  }
  return px;
}

Bytes noise_bitmap() {
  Bytes px(kPixels);
  std::mt19937 rng(11);
  for (auto& p : px) p = static_cast<std::uint8_t>(rng());
  return px;
}

const Bytes& bitmap(bool noise) {
  static const Bytes text = text_bitmap();
  static const Bytes random = noise_bitmap();
  return noise ? random : text;
}

void BM_Decode(benchmark::State& state, bool noise) {
  const Bytes coded = *capsift::encode_rle(bitmap(noise), kWidth, kHeight);
  for (auto _ : state) {
    auto pixels = capsift::decode_rle(coded, kWidth, kHeight);
    benchmark::DoNotOptimize(pixels->data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
  state.counters["coded_bytes"] = static_cast<double>(coded.size());
}

void BM_Encode(benchmark::State& state, bool noise) {
  const Bytes& pixels = bitmap(noise);
  for (auto _ : state) {
    auto coded = capsift::encode_rle(pixels, kWidth, kHeight);
    benchmark::DoNotOptimize(coded->data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}

void BM_Memcpy(benchmark::State& state) {
  const Bytes& src = bitmap(false);
  Bytes dst(kPixels);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kPixels);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, text, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, noise, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Encode, text, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Encode, noise, true)->Unit(benchmark::kMicrosecond);

// The console table, then every benchmark's CPU time per iteration (the
// best of its repetitions, as the machine may be shared) as a multiple of
// BM_Memcpy's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.str();
      const double us = run.GetAdjustedCPUTime();
      if (!times_.contains(name) || us < times_[name]) times_[name] = us;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto base = times_.find("BM_Memcpy");
    if (base == times_.end()) return;
    std::printf("\n%-20s %12s %14s %10s\n", "benchmark", "us/bitmap", "Mpixels/s", "x memcpy");
    for (const auto& [name, us] : times_) {
      std::printf("%-20s %12.1f %14.1f %10.2f\n", name.c_str(), us, kPixels / us,
                  us / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
