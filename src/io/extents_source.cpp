#include "io/extents_source.hpp"

#include <algorithm>
#include <cstring>

namespace capsift::io {

Result<std::size_t> ExtentsSource::read_at(std::uint64_t offset,
                                           std::span<std::uint8_t> dst) const {
  const std::span<const std::uint8_t> held = extents_->at(offset);
  if (held.empty()) return base()->read_at(offset, dst);
  const std::size_t take = std::min(dst.size(), held.size());
  std::memcpy(dst.data(), held.data(), take);
  return take;
}

Result<ByteSource::Read> ExtentsSource::read_at_noting_wait(std::uint64_t offset,
                                                            std::span<std::uint8_t> dst) const {
  if (!holds(offset)) return base()->read_at_noting_wait(offset, dst);
  auto got = read_at(offset, dst);
  if (!got) return fail(std::move(got.error()));
  return Read{*got, false};
}

Result<std::shared_ptr<const ByteSource>> ExtentsSource::reopen(Cache cache) const {
  auto again = base()->reopen(cache);
  if (!again) return again;
  return std::make_shared<const ExtentsSource>(std::move(*again), *extents_);
}

}  // namespace capsift::io
