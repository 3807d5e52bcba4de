// How much of a .sup file a time-range extraction reads. Opens the file,
// narrows the Extractor to [from %, to %] of the file's time span (first to
// last display set), iterates to the end, and prints the reader's
// byte counter and this process's own read count (rchar in /proc/self/io),
// each also as a share of the file size.
//
//   sup_range_read <file.sup> [from-percent=90] [to-percent=91]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capsift/capsift.hpp"

namespace {

unsigned long long rchar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  unsigned long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sup_range_read <file.sup> [from%%] [to%%]\n");
    return 1;
  }
  const double from = argc > 2 ? std::atof(argv[2]) : 90.0;
  const double to = argc > 3 ? std::atof(argv[3]) : 91.0;
  // The time span from the file's own display sets (setup, before the
  // measured run).
  double first_ms = 0, last_ms = 0;
  {
    auto all = capsift::Extractor::open(argv[1]);
    if (!all) {
      std::fprintf(stderr, "Error: %s\n", all.error().to_string().c_str());
      return 1;
    }
    auto& scan = *all;
    bool first = true;
    for (auto& item : scan) {
      if (!item) break;
      if (first) first_ms = item->display_set.pts_ms;
      first = false;
      last_ms = item->display_set.pts_ms;
    }
  }
  const auto size = std::filesystem::file_size(argv[1]);
  const double start_ms = first_ms + (last_ms - first_ms) * from / 100.0;
  const double end_ms = first_ms + (last_ms - first_ms) * to / 100.0;

  const unsigned long long rchar_before = rchar();
  capsift::ExtractOptions options;
  options.start_ms = start_ms;
  options.end_ms = end_ms;
  auto ex = capsift::Extractor::open(argv[1], options);
  if (!ex) {
    std::fprintf(stderr, "Error: %s\n", ex.error().to_string().c_str());
    return 1;
  }
  auto& ranged = *ex;
  std::size_t sets = 0;
  for (auto& item : ranged) {
    if (!item) {
      std::fprintf(stderr, "Error: %s\n", item.error().to_string().c_str());
      return 1;
    }
    ++sets;
  }
  const unsigned long long process_read = rchar() - rchar_before;
  const auto stats = ranged.stats();
  const auto share = [&](double bytes) { return bytes / static_cast<double>(size) * 100.0; };
  std::printf("range:        %.3f ms .. %.3f ms (%.1f%% .. %.1f%% of the time span)\n", start_ms,
              end_ms, from, to);
  std::printf("display sets: %zu\n", sets);
  std::printf("file size:    %llu\n", static_cast<unsigned long long>(size));
  std::printf("bytes_read:   %llu (%.2f%%)\n", static_cast<unsigned long long>(stats.bytes_read),
              share(static_cast<double>(stats.bytes_read)));
  std::printf("rchar:        %llu (%.2f%%)\n", process_read,
              share(static_cast<double>(process_read)));
  std::printf("start-ms %.3f end-ms %.3f\n", start_ms, end_ms);
  return 0;
}
