// .sup files through the Extractor: the whole file, and a time range that
// runs the interpolated seek and the resynchronisation.
#include "extractor_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace capsift;
  const fuzz::MemoryPath file({data, size});
  fuzz::exercise(file.path(), MkvStrategy::Auto, std::nullopt, std::nullopt);
  fuzz::exercise(file.path(), MkvStrategy::Auto, 2000.0, 60000.0);
  return 0;
}
