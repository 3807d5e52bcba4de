// Transport streams through the Extractor. The first input byte picks the
// framing: odd gives 192-byte M2TS packets (each 188-byte piece of the rest
// gets a 4-byte prefix), even feeds the rest as it is. Bit 1 adds a time
// range, which runs the probe search.
#include <vector>

#include "extractor_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace capsift;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  std::vector<std::uint8_t> framed;
  if (mode & 1) {
    for (std::size_t at = 0; at < rest.size(); at += 188) {
      const std::uint8_t prefix[4] = {0, 0, static_cast<std::uint8_t>(at >> 8),
                                      static_cast<std::uint8_t>(at)};
      framed.insert(framed.end(), prefix, prefix + 4);
      const std::size_t n = std::min<std::size_t>(188, rest.size() - at);
      framed.insert(framed.end(), rest.begin() + at, rest.begin() + at + n);
    }
    rest = framed;
  }
  const fuzz::MemoryPath file(rest);
  if (mode & 2) {
    fuzz::exercise(file.path(), MkvStrategy::Auto, 500.0, 30000.0);
  } else {
    fuzz::exercise(file.path(), MkvStrategy::Auto, std::nullopt, std::nullopt);
  }
  return 0;
}
