// The per-packet kernel of transport-stream extraction, on a real Blu-ray
// clip held in memory: find the PID of every packet, and split and
// reassemble only those of the subtitle streams. Also the cost of splitting
// every packet, the worst case of a stream that is mostly subtitles.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "m2ts/pes.hpp"
#include "m2ts/ts_packet.hpp"

namespace {

using namespace capsift::m2ts;

const std::vector<std::uint8_t>& clip() {
  static const std::vector<std::uint8_t> data = [] {
    std::ifstream in(std::filesystem::path(CAPSIFT_TESTDATA) / "bdmv/BDMV/STREAM/00001.m2ts",
                     std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return data;
}

void BM_WalkAndReassemblePgs(benchmark::State& state) {
  const auto& data = clip();
  constexpr std::array<std::uint16_t, 3> kPids = {0x1200, 0x1201, 0x1202};
  std::array<PesReassembler, 3> pes;
  std::size_t segments = 0;
  for (auto _ : state) {
    for (std::size_t o = 0; o + 192 <= data.size(); o += 192) {
      const auto ts = std::span<const std::uint8_t, 188>(data.data() + o + 4, 188);
      const std::uint16_t pid = packet_pid(ts);
      if (pid < kPids.front() || pid > kPids.back()) continue;
      auto split = extract_payload(ts);
      if (!split || split->payload.empty()) continue;
      segments +=
          pes[pid - kPids.front()].push(split->header.payload_unit_start, split->payload).size();
    }
    for (auto& p : pes) segments += p.emit().size();
  }
  benchmark::DoNotOptimize(segments);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_WalkAndReassemblePgs);

void BM_SplitEveryPacket(benchmark::State& state) {
  const auto& data = clip();
  std::size_t payload = 0;
  for (auto _ : state) {
    for (std::size_t o = 0; o + 192 <= data.size(); o += 192) {
      auto split = extract_payload(std::span<const std::uint8_t, 188>(data.data() + o + 4, 188));
      if (split) payload += split->payload.size();
    }
  }
  benchmark::DoNotOptimize(payload);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_SplitEveryPacket);

}  // namespace
BENCHMARK_MAIN();
