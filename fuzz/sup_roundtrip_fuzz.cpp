// A .sup round trip: what the reader yields, written out and read again,
// must give the same display sets.
#include "capsift/api.hpp"
#include "extractor_harness.hpp"

// Any bytes go in as a file; only inputs the Extractor opens and reads as .sup reach the
// write-and-read-back check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace capsift;
  const fuzz::MemoryPath input({data, size});
  auto opened = Extractor::open(input.path());
  // Refusing the input is allowed, but the refusal's error must still pass require_error_text.
  if (!opened) {
    fuzz::require_error_text(opened.error());
    return 0;
  }
  if (opened->format() != ContainerFormat::Sup) return 0;
  auto first = fuzz::drain(std::move(*opened));
  // A read error or an empty file ends the run: no display sets means nothing to write and
  // compare.
  if (!first || first->empty()) return 0;

  std::vector<DisplaySet> sets;
  for (auto& item : *first) sets.push_back(std::move(item.display_set));
  const fuzz::MemoryPath output({});
  fuzz::require(write_sup_file(sets, output.path()).has_value(), "write_sup_file failed");

  auto reopened = Extractor::open(output.path());
  fuzz::require(reopened.has_value(), "written .sup does not open");
  auto second = fuzz::drain(std::move(*reopened));
  fuzz::require(second.has_value(), "written .sup does not read back");
  // The count is checked first so that the index loop below stays inside `second`.
  fuzz::require(second->size() == sets.size(), "round trip changed the display-set count");
  for (std::size_t i = 0; i < sets.size(); ++i) {
    fuzz::require((*second)[i].display_set == sets[i], "round trip changed a display set");
  }
  return 0;
}
