// The defaults of the ByteSource interface.
#include "capsift/byte_source.hpp"

namespace capsift {

Result<std::shared_ptr<const ByteSource>> ByteSource::reopen(Cache) const {
  return shared_from_this();
}

Result<ByteSource::Read> ByteSource::read_at_noting_wait(std::uint64_t offset,
                                                         std::span<std::uint8_t> dst) const {
  auto got = read_at(offset, dst);
  if (!got) return fail(std::move(got.error()));
  return Read{*got, false};
}

}  // namespace capsift
