/*
 * Reads copy from a span whose memory is kept alive by an owner pointer; the vector overload makes
 * the vector itself that owner.
 */
#include "io/memory_source.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace capsift::io {

Result<std::size_t> MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> dst) const {
  // At or past the end, a read gives 0 as pread does. For example, with 10 bytes, offset 7 and dst
  // of 8, take is 3.
  if (offset >= bytes_.size()) return 0;
  const std::size_t take = std::min<std::uint64_t>(dst.size(), bytes_.size() - offset);
  if (take > 0) std::memcpy(dst.data(), bytes_.data() + offset, take);
  return take;
}

}  // namespace capsift::io

namespace capsift {

std::shared_ptr<const ByteSource> memory_source(std::vector<std::uint8_t> bytes) {
  auto held = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  const std::span<const std::uint8_t> view(*held);
  // The view is taken before `held` moves into the source; moving the shared_ptr leaves the
  // vector's storage where it was, so the view stays valid.
  return std::make_shared<const io::MemorySource>(view, std::move(held));
}

std::shared_ptr<const ByteSource> memory_source(std::span<const std::uint8_t> bytes,
                                                std::shared_ptr<const void> owner) {
  return std::make_shared<const io::MemorySource>(bytes, std::move(owner));
}

}  // namespace capsift
