// capsift: the command-line tool. Selects a command by its first argument,
// runs it, and turns a failed command into one "Error: " line and status 1.
#include <malloc.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "commands.hpp"
#include "io/reader.hpp"
#include "usage.hpp"

namespace {

using capsift::Result;
using Handler = Result<void> (*)(std::span<const std::string>);

struct Command {
  std::string_view word;
  Handler handler;
};

constexpr Command kCommands[] = {
    {"tracks", capsift::cli::cmd_tracks},
    {"extract", capsift::cli::cmd_extract},
    {"stream", capsift::cli::cmd_stream},
    {"bench", capsift::cli::cmd_bench},
};

// Arguments are handled as text; bytes that are not UTF-8 are refused up
// front with a message naming the argument's position.
bool all_utf8(std::span<const std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(a.data());
    if (capsift::io::utf8_error({bytes, a.size()})) {
      std::fprintf(stderr, "Invalid argument %zu: not valid UTF-8\n", i);
      return false;
    }
  }
  return true;
}

int report(const Result<void>& result) {
  if (result) return 0;
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s\n", result.error().to_string().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Extraction frees a few megabytes of display sets at a time and then
  // allocates as much again. By default glibc hands freed memory at the top
  // of a heap back to the kernel once 128 KiB gather there, so every round
  // would fault its pages in afresh (microseconds each on a virtual
  // machine). Keeping up to 64 MiB lets the next round reuse them.
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() < 2) {
    capsift::cli::print_usage();
    return 1;
  }
  if (!all_utf8(args)) return 1;
  const std::string& word = args[1];
  if (word == "-h" || word == "--help" || word == "help") {
    capsift::cli::print_usage();
    return 0;
  }
  if (word == "encode") return report(capsift::cli::cmd_encode(std::span(args).subspan(2)));
  for (const auto& command : kCommands) {
    if (word == command.word) return report(command.handler(args));
  }
  std::fprintf(stderr, "Unknown command: %s\n", word.c_str());
  capsift::cli::print_usage();
  return 1;
}
