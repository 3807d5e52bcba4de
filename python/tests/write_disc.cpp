// Writes the test suite's Blu-ray disc folder (tests/support/disc_fixture.hpp:
// two clips and the playlists that play them) under the folder named on the
// command line, for the Python tests: `write_disc DIR` makes DIR/disc/BDMV.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "support/disc_fixture.hpp"
#include "support/temp_dir.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_disc DIR\n");
    return 2;
  }
  const capsift::test::TempDir scratch;
  const std::filesystem::path disc = capsift::test::write_fixture_disc(scratch);
  std::error_code error;
  std::filesystem::copy(disc, std::filesystem::path(argv[1]) / "disc",
                        std::filesystem::copy_options::recursive, error);
  if (error) {
    std::fprintf(stderr, "write_disc: %s\n", error.message().c_str());
    return 1;
  }
  return 0;
}
