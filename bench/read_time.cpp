// The C++ side of bench/python_bench.py: reads every display set of a file
// through the Extractor, as `for ds in capsift.open(path)` does, and with
// --image then composes the picture of each one into a buffer of its own,
// as DisplaySet.image() does (capsift/screen.hpp: decode, then draw). Prints
// the display sets, the seconds the reading took and the seconds the
// pictures took, on one line. --threads N reads with N threads (0, the
// default, one per core), as capsift.open(threads=N); --repeat N reads the
// file N times over and reports the sum.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

#include "capsift/extractor.hpp"
#include "capsift/screen.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_time FILE [--image] [--threads N] [--repeat N]\n");
    return 2;
  }
  bool image = false;
  capsift::ExtractOptions options;
  long repeat = 1;
  for (int i = 2; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--image") {
      image = true;
    } else if ((flag == "--threads" || flag == "--repeat") && i + 1 < argc) {
      const long value = std::strtol(argv[++i], nullptr, 10);
      if (flag == "--threads") options.threads = static_cast<unsigned>(value);
      if (flag == "--repeat") repeat = value;
    } else {
      std::fprintf(stderr, "read_time: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::vector<capsift::TrackDisplaySet> sets;
  std::size_t count = 0;
  for (long round = 0; round < repeat; ++round) {
    auto ex = capsift::Extractor::open(argv[1], options);
    if (!ex) {
      std::fprintf(stderr, "Error: %s\n", ex.error().to_string().c_str());
      return 1;
    }
    for (auto& item : *ex) {
      if (!item) {
        std::fprintf(stderr, "Error: %s\n", item.error().to_string().c_str());
        return 1;
      }
      ++count;
      if (image && round == 0) sets.push_back(std::move(*item));
    }
  }
  const auto read = Clock::now();
  std::map<std::uint32_t, capsift::Screen> screens;  // each track's
  std::size_t visible = 0;
  for (const auto& set : sets) {
    capsift::Screen& screen = screens[set.track_id];
    screen.push(set.display_set);
    const auto region = screen.region();
    if (!region) continue;
    std::vector<capsift::Rgba> pixels(std::size_t{region->width} * region->height);
    visible += screen.draw(pixels) ? 1 : 0;
  }
  const auto done = Clock::now();
  std::printf("%zu %.6f %.6f\n", count, std::chrono::duration<double>(read - start).count(),
              std::chrono::duration<double>(done - read).count());
  return visible > count ? 1 : 0;
}
