// Google Benchmark kernels of the .sup path: reading display sets through
// the Extractor, and writing them back out.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "capsift/capsift.hpp"

namespace {

// A 16 MiB .sup file of display sets with 20 KiB object data, made once.
const std::filesystem::path& sample() {
  // Built on the first call only, by a static initializer; the process id in the name keeps runs
  // that overlap from sharing a file.
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() /
             ("capsift_kernels_" + std::to_string(::getpid()) + ".sup");
    std::vector<std::uint8_t> file;
    std::uint32_t pts = 0;
    // Each segment is `size` bytes of 0x80 stamped with the current `pts`, which the lambda
    // captures by reference, so all five segments of one display set share a time stamp.
    const auto segment = [&](capsift::SegmentType type, std::size_t size) {
      capsift::PgsSegment{std::vector<std::uint8_t>(size, 0x80), pts, 0, type}.append_to(file);
    };
    while (file.size() < (16u << 20)) {
      // At the 90 kHz PGS clock, 180 000 ticks puts display sets 2 s apart.
      pts += 180'000;
      segment(capsift::SegmentType::Pcs, 19);
      segment(capsift::SegmentType::Wds, 10);
      segment(capsift::SegmentType::Pds, 322);
      segment(capsift::SegmentType::Ods, 20'000);
      segment(capsift::SegmentType::End, 0);
    }
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    // Registered inside the initializer, so the cleanup is set up once however often `sample()`
    // runs.
    std::atexit([] { std::filesystem::remove(sample()); });
    return p;
  }();
  return path;
}

void BM_ExtractSup(benchmark::State& state) {
  // Read outside the loop so that only extraction is timed.
  const auto size = std::filesystem::file_size(sample());
  for (auto _ : state) {
    auto sets = capsift::extract_display_sets(sample(), std::nullopt);
    benchmark::DoNotOptimize(sets);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ExtractSup)->Unit(benchmark::kMillisecond);

void BM_WriteSup(benchmark::State& state) {
  // Extracted once before the loop, so only writing is timed; the dereference at 222 relies on
  // this succeeding.
  const auto sets = capsift::extract_display_sets(sample(), std::nullopt);
  const auto out = std::filesystem::temp_directory_path() /
                   ("capsift_kernels_out_" + std::to_string(::getpid()) + ".sup");
  for (auto _ : state) {
    benchmark::DoNotOptimize(capsift::write_sup_file(*sets, out));
  }
  std::filesystem::remove(out);
  // Throughput is counted in input-file bytes, the same measure as BM_ExtractSup.
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(sample())));
}
BENCHMARK(BM_WriteSup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
