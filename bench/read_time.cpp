// The C++ side of bench/python_bench.py: reads every display set of a file
// through the Extractor, as `for ds in capsift.open(path)` does, and with
// --decode then decodes each one, as DisplaySet.image() does before it
// composes the picture. Prints the display sets, the seconds the reading
// took and the seconds the decoding took, on one line.
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "capsift/decode.hpp"
#include "capsift/extractor.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_time FILE [--decode]\n");
    return 2;
  }
  const bool decode = argc > 2 && std::string_view(argv[2]) == "--decode";
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto ex = capsift::Extractor::open(argv[1]);
  if (!ex) {
    std::fprintf(stderr, "Error: %s\n", ex.error().to_string().c_str());
    return 1;
  }
  std::vector<capsift::DisplaySet> sets;
  std::size_t count = 0;
  for (auto& item : *ex) {
    if (!item) {
      std::fprintf(stderr, "Error: %s\n", item.error().to_string().c_str());
      return 1;
    }
    ++count;
    if (decode) sets.push_back(std::move(item->display_set));
  }
  const auto read = Clock::now();
  capsift::DecodedDisplaySet decoded;
  for (const auto& set : sets) capsift::decode_into(set, decoded);
  const auto done = Clock::now();
  std::printf("%zu %.6f %.6f\n", count, std::chrono::duration<double>(read - start).count(),
              std::chrono::duration<double>(done - read).count());
  return 0;
}
