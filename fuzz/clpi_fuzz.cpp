// The clip information reader on any bytes, as a whole .clpi file: the
// presentation times and the ProgramInfo languages, and the ProgramInfo
// parser on its own at both count offsets. None of them may fail with
// anything but "nothing"; what they do return must hold together.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "io/reader.hpp"
#include "m2ts/clpi.hpp"

namespace capsift::fuzz {
namespace {

using Languages = std::map<std::uint16_t, std::string>;

// Codes come back as given, so that the checks see what the parser kept.
std::string keep_code(std::string_view code) {
  return std::string(code);
}

void check_languages(const std::optional<Languages>& languages) {
  if (!languages) return;
  require(!languages->empty(), "empty language map instead of nothing");
  for (const auto& [pid, code] : *languages) {
    require(!code.empty() && code.size() <= 3, "language code of the wrong length");
    require(code.back() != '\0', "language code with a trailing NUL");
    require(code != "und", "undetermined language kept");
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(code.data()),
                                              code.size());
    require(!capsift::utf8_error(bytes), "language code that is not UTF-8");
  }
}

}  // namespace
}  // namespace capsift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace capsift;
  using fuzz::require;
  const std::span<const std::uint8_t> file(data, size);

  if (const auto times = m2ts::parse_clip_times(file)) {
    require(size >= 40, "times from a file shorter than its header");
    require(times->start_pts % 2 == 0 && times->end_pts % 2 == 0, "times not in 90 kHz ticks");
    require(times->start_pts <= 0x1FFFFFFFEull && times->end_pts <= 0x1FFFFFFFEull,
            "times beyond 32 bits of 45 kHz units");
  }
  const auto languages = m2ts::parse_clip_languages(file, &fuzz::keep_code);
  fuzz::check_languages(languages);
  if (languages) require(size >= 40, "languages from a file shorter than its header");

  // The ProgramInfo parser over the raw bytes, as if they started at P.
  for (const std::size_t count_offset : {std::size_t{4}, std::size_t{5}}) {
    fuzz::check_languages(m2ts::parse_program_info_sequences(file, count_offset, &fuzz::keep_code));
  }
  for (std::size_t at = 0; at <= 8 && at <= size; ++at) {
    const auto value = m2ts::read_u32_be(file, at);
    require(value.has_value() == (size - at >= 4), "read_u32_be bounds wrong");
  }
  require(!m2ts::read_u32_be(file, size + 1) && !m2ts::read_u32_be(file, SIZE_MAX),
          "read_u32_be read past the end");
  return 0;
}
