// The C++ side of bench/python_bench.py: reads every display set of a file
// through the Extractor, as `for ds in capsift.open(path)` does, and with
// --image then composes the picture of each one into a buffer of its own,
// as DisplaySet.image() does (capsift/screen.hpp: decode, then draw). Prints
// the display sets, the seconds the reading took and the seconds the
// pictures took, on one line.
#include <chrono>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

#include "capsift/extractor.hpp"
#include "capsift/screen.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_time FILE [--image]\n");
    return 2;
  }
  const bool image = argc > 2 && std::string_view(argv[2]) == "--image";
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto ex = capsift::Extractor::open(argv[1]);
  if (!ex) {
    std::fprintf(stderr, "Error: %s\n", ex.error().to_string().c_str());
    return 1;
  }
  std::vector<capsift::TrackDisplaySet> sets;
  std::size_t count = 0;
  for (auto& item : *ex) {
    if (!item) {
      std::fprintf(stderr, "Error: %s\n", item.error().to_string().c_str());
      return 1;
    }
    ++count;
    if (image) sets.push_back(std::move(*item));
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
