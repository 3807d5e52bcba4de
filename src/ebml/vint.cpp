#include "ebml/vint.hpp"

#include <bit>

namespace capsift::ebml {

Result<std::uint8_t> read_byte(io::SeekBufReader& reader) {
  std::uint8_t byte = 0;
  auto r = reader.read_exact({&byte, 1});
  if (!r) {
    const IoError* io = r.error().cause();
    if (io != nullptr && io->kind() == IoError::Kind::UnexpectedEof) {
      return fail(PgsError::invalid_vint());
    }
    return fail(std::move(r.error()));
  }
  return byte;
}

Result<Vint> read_element_id(io::SeekBufReader& reader) {
  auto first = read_byte(reader);
  if (!first) return fail(std::move(first.error()));
  if (*first < 0x10) return fail(PgsError::invalid_vint());
  const int extra = std::countl_zero(*first);
  std::uint64_t value = *first;
  for (int i = 0; i < extra; ++i) {
    auto b = read_byte(reader);
    if (!b) return fail(std::move(b.error()));
    value = (value << 8) | *b;
  }
  return Vint{value, static_cast<std::uint8_t>(extra + 1)};
}

Result<Vint> read_element_size(io::SeekBufReader& reader) {
  auto first = read_byte(reader);
  if (!first) return fail(std::move(first.error()));
  if (*first == 0) return fail(PgsError::invalid_vint());
  const int extra = std::countl_zero(*first);
  std::uint64_t value = *first & (0x7Fu >> extra);
  for (int i = 0; i < extra; ++i) {
    auto b = read_byte(reader);
    if (!b) return fail(std::move(b.error()));
    value = (value << 8) | *b;
  }
  const int length = extra + 1;
  const std::uint64_t all_ones = (std::uint64_t{1} << (7 * length)) - 1;
  if (value == all_ones) value = kUnknownSize;
  return Vint{value, static_cast<std::uint8_t>(length)};
}

}  // namespace capsift::ebml
