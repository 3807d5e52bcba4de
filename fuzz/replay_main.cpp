// A plain main for the fuzz harnesses, for compilers without libFuzzer: runs
// LLVMFuzzerTestOneInput once on every file named on the command line and on
// every regular file in the directories named there (sorted, hidden files
// left out). A path that does not exist is passed over, so that a target's
// regression directory may be absent until its first finding; running no
// input at all is an error. An input that breaks the contract aborts inside
// the harness, naming itself first on stderr.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const fs::path& path) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    for (const auto& entry : fs::directory_iterator(path, ec)) {
      if (entry.is_regular_file() && entry.path().filename().native()[0] != '.') {
        files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
  } else if (fs::is_regular_file(path, ec)) {
    files.push_back(path);
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  double slowest = 0;
  fs::path slowest_file;
  for (int i = 1; i < argc; ++i) {
    for (const fs::path& file : inputs_of(argv[i])) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
      if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
      }
      // An exact-size copy, so that the sanitizer sees any read past the end.
      std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
      std::fprintf(stderr, "%s\n", file.c_str());
      const auto start = std::chrono::steady_clock::now();
      LLVMFuzzerTestOneInput(data.data(), data.size());
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (took.count() > slowest) {
        slowest = took.count();
        slowest_file = file;
      }
      ++replayed;
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "no input to replay\n");
    return 1;
  }
  std::printf("replayed %zu inputs; slowest %.3f s (%s)\n", replayed, slowest,
              slowest_file.c_str());
  return 0;
}
