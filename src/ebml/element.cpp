#include "ebml/element.hpp"

namespace capsift::ebml {

namespace {

// Succeeds when `size` bytes remain in the file after the reader's position.
// Fails the way a short read would, so a hostile size reads like a
// truncated file and never reaches an allocation.
Result<void> check_fits(io::SeekBufReader& reader, std::uint64_t size) {
  auto file_size = reader.source().size();
  if (!file_size) return fail(std::move(file_size.error()));
  const std::uint64_t pos = reader.position();
  const std::uint64_t remaining = *file_size > pos ? *file_size - pos : 0;
  if (size > remaining) return fail(IoError::unexpected_eof("failed to fill whole buffer"));
  return {};
}

// Succeeds when an element of `size` bytes may be read whole into memory:
// it lies within the file and within kMaxElementSize.
Result<void> check_readable(io::SeekBufReader& reader, std::uint64_t id, std::uint64_t size) {
  if (auto r = check_fits(reader, size); !r) return r;
  if (size > kMaxElementSize) {
    return fail(PgsError::invalid_mkv("element 0x" + hex_id(id) + " of " + std::to_string(size) +
                                      " bytes is larger than the limit of " +
                                      std::to_string(kMaxElementSize)));
  }
  return {};
}

}  // namespace

Result<ElementHeader> read_element_header(io::SeekBufReader& reader) {
  auto id = read_element_id(reader);
  if (!id) return fail(std::move(id.error()));
  auto size = read_element_size(reader);
  if (!size) return fail(std::move(size.error()));
  return ElementHeader{id->value, size->value};
}

Result<std::uint64_t> read_unsigned(io::SeekBufReader& reader, std::uint64_t id,
                                    std::uint64_t size) {
  if (size > 8) {
    return fail(PgsError::invalid_mkv("unsigned integer element 0x" + hex_id(id) +
                                      " is wider than 8 bytes"));
  }
  return reader.read_uint_be(static_cast<std::size_t>(size));
}

Result<std::string> read_string(io::SeekBufReader& reader, std::uint64_t id, std::uint64_t size) {
  if (auto r = check_readable(reader, id, size); !r) return fail(std::move(r.error()));
  return reader.read_string(static_cast<std::size_t>(size));
}

Result<std::vector<std::uint8_t>> read_bytes(io::SeekBufReader& reader, std::uint64_t id,
                                             std::uint64_t size) {
  if (auto r = check_readable(reader, id, size); !r) return fail(std::move(r.error()));
  return reader.read_bytes(static_cast<std::size_t>(size));
}

Result<void> skip_data(io::SeekBufReader& reader, std::uint64_t size) {
  if (size == kUnknownSize) return {};
  return reader.skip(size);
}

std::string hex_id(std::uint64_t id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[id & 0xF]);
    id >>= 4;
  } while (id != 0);
  return out;
}

}  // namespace capsift::ebml
