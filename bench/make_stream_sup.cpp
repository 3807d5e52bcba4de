// Writes a synthetic .sup file of at least the requested size whose objects
// are real run-length coded bitmaps, for the stream and encode benchmarks
// (bench/run_stream.sh): every object decodes, so `capsift stream | capsift
// encode` runs through. Display sets are two to four seconds apart, each an
// epoch start with one object of 1000-1800 x 60-140 pixels that looks like
// a line or two of outlined, anti-aliased text on a transparent background
// (about 5 to 1 under the run-length code), followed by a clear.
// Deterministic for a given size.
//
//   make_stream_sup <out.sup> [megabytes=120]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "capsift/builder.hpp"
#include "capsift/payload.hpp"
#include "composition.hpp"

namespace {

using capsift::CompositionState;
using Bytes = std::vector<std::uint8_t>;

struct Lcg {
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// Rows of "text": transparent gaps, then strokes of outline (2), anti-alias
// (3) and body (1) colour; the top and bottom margins stay transparent.
Bytes text_bitmap(Lcg& rng, std::uint16_t width, std::uint16_t height) {
  Bytes pixels(std::size_t{width} * height, 0);
  const std::uint16_t margin = height / 6;
  for (std::uint16_t y = margin; y + margin < height; ++y) {
    std::uint8_t* row = pixels.data() + std::size_t{y} * width;
    std::size_t x = 20 + rng.below(60);
    while (x + 40 < width) {
      const std::size_t body = 2 + rng.below(7);
      const std::uint8_t stroke[] = {3, 2, 2};
      for (const std::uint8_t c : stroke) row[x++] = c;
      for (std::size_t i = 0; i < body; ++i) row[x++] = 1;
      row[x++] = 2;
      row[x++] = 3;
      x += 4 + rng.below(40);
    }
  }
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_stream_sup <out.sup> [megabytes]\n");
    return 1;
  }
  const std::uint64_t target = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 120) << 20;
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  capsift::PdsData palette{0, 0, {}};
  palette.entries = {{0, 16, 128, 128, 0},
                     {1, 235, 128, 128, 255},
                     {2, 16, 128, 128, 255},
                     {3, 128, 128, 128, 160}};
  Lcg rng;
  std::uint64_t written = 0;
  std::uint64_t pts = 90'000;
  std::uint16_t number = 0;
  Bytes out;
  while (written < target) {
    const auto width = static_cast<std::uint16_t>(1000 + rng.below(800));
    const auto height = static_cast<std::uint16_t>(60 + rng.below(80));
    const auto x = static_cast<std::uint16_t>((1920 - width) / 2);
    const auto y = static_cast<std::uint16_t>(1000 - height);
    const capsift::WdsData window{{{0, x, y, width, height}}};
    auto shown = capsift::DisplaySetBuilder(pts, pts - 9000)
                     .pcs(capsift::bench::composition(number++, true, x, y))
                     .wds(window)
                     .palette(palette)
                     .object({0, 0, width, height, text_bitmap(rng, width, height)})
                     .build();
    pts += 90 * (1500 + rng.below(1500));
    auto cleared = capsift::DisplaySetBuilder(pts, pts)
                       .pcs(capsift::bench::composition(number++, false))
                       .wds(window)
                       .build();
    pts += 90 * (500 + rng.below(1000));
    if (!shown || !cleared) {
      std::fprintf(stderr, "building a display set failed\n");
      return 1;
    }
    out.clear();
    for (const auto& s : shown->segments) s.append_to(out);
    for (const auto& s : cleared->segments) s.append_to(out);
    if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) {
      std::perror(argv[1]);
      return 1;
    }
    written += out.size();
  }
  std::fclose(f);
  std::printf("%s: %llu bytes, last PTS %llu\n", argv[1], static_cast<unsigned long long>(written),
              static_cast<unsigned long long>(pts));
  return 0;
}
