/*
 * Holds the general help text and writes it to standard error with a single fwrite. Each command's
 * usage line lives in the header.
 */
#include "commands/usage.hpp"

#include <cstdio>

namespace capsift::cli {
namespace {

constexpr std::string_view kHelp =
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

void print_usage() {
  // kHelp is a string_view, so it is written by its size rather than as a NUL-terminated C string.
  std::fwrite(kHelp.data(), 1, kHelp.size(), stderr);
}

}  // namespace capsift::cli
