#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "capsift - Fast PGS subtitle extraction and encoding\n"
    "\n"
    "Usage:\n"
    "  capsift tracks <file>                      List PGS tracks\n"
    "  capsift extract <file> -o <output.sup>     Extract all PGS tracks\n"
    "  capsift extract <file> -t <id> -o <out>    Extract specific track\n"
    "  capsift stream <file> [-t <id>] [--raw-payloads]  Stream PGS data as NDJSON\n"
    "  capsift encode -o <output.sup>             Encode NDJSON from stdin to .sup\n"
    "  capsift bench <file>                       Benchmark I/O efficiency\n"
    "  capsift help                               Show this help\n"
    "\n"
    "Time range options (extract and stream commands):\n"
    "  --start TIME    Start extracting from this time (HH:MM:SS, MM:SS, or seconds)\n"
    "  --end TIME      Stop extracting after this time\n"
    "\n"
    "When extracting all tracks, output files are named <stem>_track<id>.sup\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    const std::string_view word = argv[1];
    if (word == "help" || word == "-h" || word == "--help") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
      return 0;
    }
  }
  std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  return 1;
}
