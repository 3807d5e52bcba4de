// Inflating the zlib blocks of a Matroska PGS track: zlib's inflater against
// libdeflate's, and the library's BlockDecoder (which uses the faster).
//
// The blocks are what a muxer writes: each display set of the real subtitle
// streams in testdata/ (1080p, 720p and 576p lines of text) as bare segments,
// deflated at zlib's level 9. Every benchmark inflates the whole set once
// per iteration into a buffer it keeps, as the decoder does; after the usual
// table the run prints each time as a multiple of zlib's.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "capsift/api.hpp"
#include "capsift/limits.hpp"
#include "mkv/block.hpp"
#include "synth/pgs.hpp"
#include "synth/zlib.hpp"

namespace {

using capsift::synth::Bytes;

struct Blocks {
  std::vector<Bytes> packed;
  std::size_t inflated_bytes = 0;
};

const Blocks& blocks() {
  static const Blocks b = [] {
    Blocks out;
    for (const char* name : {"eng_1080p.sup", "ger_720p.sup", "fre_576p.sup"}) {
      auto sets =
          capsift::extract_display_sets(std::string(CAPSIFT_TESTDATA) + "/" + name, std::nullopt);
      if (!sets) std::abort();
      for (const auto& set : *sets) {
        Bytes block;
        for (const auto& s : set.segments) {
          capsift::synth::append(block, capsift::synth::raw_segment(
                                            static_cast<std::uint8_t>(s.segment_type), s.payload));
        }
        out.inflated_bytes += block.size();
        out.packed.push_back(capsift::synth::zlib_of(block, 9));
      }
    }
    return out;
  }();
  return b;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blocks().inflated_bytes));
  state.counters["blocks"] = static_cast<double>(blocks().packed.size());
}

void BM_InflateZlib(benchmark::State& state) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) std::abort();
  std::vector<std::uint8_t> out(capsift::kMaxInflatedBlockSize);
  for (auto _ : state) {
    for (const auto& block : blocks().packed) {
      inflateReset(&z);
      z.next_in = const_cast<Bytef*>(block.data());
      z.avail_in = static_cast<uInt>(block.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
      benchmark::DoNotOptimize(out.data());
    }
  }
  inflateEnd(&z);
  report(state);
}
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);

void BM_InflateLibdeflate(benchmark::State& state) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<std::uint8_t> out(capsift::kMaxInflatedBlockSize);
  for (auto _ : state) {
    for (const auto& block : blocks().packed) {
      std::size_t produced = 0;
      if (libdeflate_zlib_decompress(d, block.data(), block.size(), out.data(), out.size(),
                                     &produced) != LIBDEFLATE_SUCCESS) {
        std::abort();
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  libdeflate_free_decompressor(d);
  report(state);
}
BENCHMARK(BM_InflateLibdeflate)->Unit(benchmark::kMillisecond);

void BM_BlockDecoder(benchmark::State& state) {
  capsift::mkv::BlockDecoder decoder;
  const auto zlib = capsift::mkv::ContentCompAlgo::zlib();
  for (auto _ : state) {
    for (const auto& block : blocks().packed) {
      auto out = capsift::mkv::decode_block_data(decoder, block, &zlib);
      if (!out) std::abort();
      benchmark::DoNotOptimize(out->data());
    }
  }
  report(state);
}
BENCHMARK(BM_BlockDecoder)->Unit(benchmark::kMillisecond);

// Prints each benchmark's real time as a multiple of BM_InflateZlib's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto base = times_.find("BM_InflateZlib");
    if (base == times_.end() || base->second <= 0) return;
    for (const auto& [name, time] : times_) {
      std::printf("%-24s %.3f x zlib\n", name.c_str(), time / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
