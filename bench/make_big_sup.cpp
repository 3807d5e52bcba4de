// Writes a synthetic .sup file of at least the requested size for the
// whole-process benchmarks: display sets two to four seconds apart, each an
// epoch start (PCS, WDS, PDS, ODS) followed by a clear (PCS, WDS, END
// only), with object data of 4-60 KiB drawn from a byte mix that includes
// the "PG" pair as run-length data can. Deterministic for a given size.
//
//   make_big_sup <out.sup> [megabytes=120]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "composition.hpp"
#include "synth/pgs.hpp"

namespace {

using capsift::synth::Bytes;

struct Lcg {
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// One headed segment appended to `out`.
void segment(Bytes& out, std::uint8_t type, std::uint32_t pts, std::uint32_t dts,
             const Bytes& payload) {
  capsift::synth::append(out, capsift::synth::sup_segment(type, pts, payload, dts));
}

Bytes pcs(std::uint16_t number, bool with_object) {
  return capsift::bench::composition(number, with_object, 256, 864).to_bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_big_sup <out.sup> [megabytes]\n");
    return 1;
  }
  const std::uint64_t target = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 120) << 20;
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  Lcg rng;
  const Bytes window = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x60, 0x00, 0x80, 0x00};
  Bytes palette = {0x00, 0x00};
  for (int i = 0; i < 64; ++i) {
    palette.insert(palette.end(), {static_cast<std::uint8_t>(i), 0x80, 0x80, 0x80, 0xFF});
  }
  const std::uint8_t mix[] = {0x00, 0x00, 0x00, 0x01, 0x47, 0x50,
                              0x50, 0x47, 0x80, 0xC0, 0x10, 0x3F};
  std::uint64_t written = 0;
  std::uint32_t pts = 90'000;
  std::uint16_t number = 0;
  Bytes out;
  while (written < target) {
    out.clear();
    const std::size_t ods_size = 4096 + rng.next() % (60 * 1024);
    Bytes ods = {0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x80};
    ods.reserve(ods_size);
    while (ods.size() < ods_size) ods.push_back(mix[rng.next() % sizeof mix]);
    segment(out, 0x16, pts, pts - 9000, pcs(number++, true));
    segment(out, 0x17, pts, 0, window);
    segment(out, 0x14, pts, 0, palette);
    segment(out, 0x15, pts, pts - 9000, ods);
    segment(out, 0x80, pts, 0, {});
    pts += 90 * (1500 + rng.next() % 1500);
    segment(out, 0x16, pts, pts, pcs(number++, false));
    segment(out, 0x17, pts, 0, window);
    segment(out, 0x80, pts, 0, {});
    pts += 90 * (500 + rng.next() % 1000);
    if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) {
      std::perror(argv[1]);
      return 1;
    }
    written += out.size();
  }
  std::fclose(f);
  std::printf("%s: %llu bytes, last PTS %u\n", argv[1], static_cast<unsigned long long>(written),
              pts);
  return 0;
}
