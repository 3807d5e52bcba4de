/*
 * Checks a Tesseract model file before the engine loads it, and turns any problem into one error
 * naming the file. check_model first bounds the file's size, then reads the entry count in
 * whichever byte order keeps it within kMaxModelEntries, and reads the table of 64-bit offsets in
 * that same order. It walks the offsets in order and requires every present one to lie within the
 * file and to be no less than the one before. It also records where the LSTM entry starts and
 * where the next present entry begins, and fails when that entry is absent or empty.
 */
#include "model_file.hpp"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "capsift/ocr.hpp"

namespace capsift::ocr {
namespace {

template <typename T>
T from_little_endian(const unsigned char* p, bool swapped) {
  // The bytes are read from most to least significant. Unswapped, p[0] is the lowest byte, so
  // {2,0,0,0} gives 2; swapped, the same bytes give 33554432.
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    const std::size_t at = swapped ? i : sizeof(T) - 1 - i;
    value = static_cast<T>((value << 8) | p[at]);
  }
  return value;
}

OcrError model_error(const std::filesystem::path& file, const std::string& what) {
  // Every model error names the file first, so callers add only the fault.
  return OcrError::recognition("the Tesseract model " + file.string() + " " + what);
}

}  // namespace

OcrResult<void> check_model(const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return fail(OcrError::recognition("cannot read " + file.string() + ": " + ec.message()));
  if (size == 0) return fail(model_error(file, "is empty"));
  // The size is checked before anything is read, so an oversized file is never buffered.
  if (size > kMaxModelBytes) {
    return fail(model_error(file, "is " + std::to_string(size) +
                                      " bytes, more than a model can be (at most " +
                                      std::to_string(kMaxModelBytes) + ")"));
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return fail(
        OcrError::recognition("cannot read " + file.string() + ": " + std::strerror(errno)));
  }
  const OcrError damaged = model_error(file, "is damaged or truncated");
  std::array<unsigned char, 4> count_bytes{};
  if (!in.read(reinterpret_cast<char*>(count_bytes.data()), count_bytes.size())) {
    return fail(damaged);
  }
  // A count too large to be one is the other byte order's.
  bool swapped = false;
  std::uint32_t count = from_little_endian<std::uint32_t>(count_bytes.data(), false);
  if (count > kMaxModelEntries) {
    swapped = true;
    count = from_little_endian<std::uint32_t>(count_bytes.data(), true);
  }
  // A zero count, or a count above the bound in both byte orders, cannot be a table.
  if (count > kMaxModelEntries || count == 0) return fail(damaged);
  // The header is the 4-byte count plus 8 bytes per entry: a count of 24 gives 196.
  const std::uintmax_t header = 4 + std::uintmax_t{8} * count;
  // This is checked before the table is allocated, so the allocation never exceeds the file's
  // size.
  if (header > size) return fail(damaged);
  std::vector<unsigned char> table(8 * std::size_t{count});
  if (!in.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(table.size()))) {
    return fail(damaged);
  }
  // The present entries follow the table in order and end within the file;
  // each runs to the next one's offset, the last to the end of the file.
  std::uintmax_t previous = header;
  std::optional<std::uintmax_t> lstm_start, lstm_end;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Read unsigned and cast to signed, an offset with every bit set becomes -1, the mark of an
    // absent entry.
    const auto offset = static_cast<std::int64_t>(
        from_little_endian<std::uint64_t>(table.data() + 8 * std::size_t{i}, swapped));
    if (offset == -1) continue;
    const auto at = static_cast<std::uintmax_t>(offset);
    // Starting `previous` at the header's end also rejects offsets that point into the table
    // itself.
    if (offset < 0 || at < previous || at > size) return fail(damaged);
    // This runs before the LSTM entry's own offset is recorded, so the entry does not end itself;
    // the next present offset ends it.
    if (lstm_start && !lstm_end) lstm_end = at;
    if (i == kLstmModelEntry) lstm_start = at;
    previous = at;
  }
  if (!lstm_start) {
    return fail(model_error(file, "has no LSTM recogniser (Tesseract 4's models or later)"));
  }
  // An LSTM entry whose end equals its start, whether from a repeated offset or from starting at
  // the file's end, holds no bytes.
  if (lstm_end.value_or(size) == *lstm_start) return fail(damaged);
  return {};
}

}  // namespace capsift::ocr
