// Matroska: the metadata pass, then extraction in every mode (cue index and
// parallel collection, sequential clusters, and a time range with the start
// search).
#include "extractor_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace capsift;
  const fuzz::MemoryPath file({data, size});
  fuzz::exercise(file.path(), MkvStrategy::Auto, std::nullopt, std::nullopt);
  fuzz::exercise(file.path(), MkvStrategy::Sequential, std::nullopt, std::nullopt);
  fuzz::exercise(file.path(), MkvStrategy::Auto, 1000.0, 20000.0);
  fuzz::exercise(file.path(), MkvStrategy::Sequential, 1000.0, std::nullopt);
  return 0;
}
