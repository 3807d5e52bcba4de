// The stream checker over a whole file of any container: it reports or
// fails with an error text, and every finding is well formed.
#include <string>

#include "capsift/check.hpp"
#include "extractor_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace capsift;
  const fuzz::MemoryPath file({data, size});
  const auto report = check_file(file.path());
  if (!report) {
    fuzz::require_error_text(report.error());
    return 0;
  }
  for (const TrackCheck& t : report->tracks) {
    fuzz::require(t.findings.size() <= kMaxFindingsPerTrack, "findings past the limit kept");
    for (const Finding& f : t.findings) {
      fuzz::require(!f.message.empty() && f.message.find('\n') == std::string::npos,
                    "a finding's message is not one line");
      fuzz::require(kind_word(f.kind) != "unknown", "a finding without its kind word");
      fuzz::require(!f.index || *f.index < t.display_sets, "a finding past the display sets");
    }
  }
  return 0;
}
