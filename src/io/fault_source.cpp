#include "io/fault_source.hpp"

#include <algorithm>
#include <cerrno>

namespace capsift::io {

FaultSource::FaultSource(std::shared_ptr<const ByteSource> base, std::uint64_t bad_offset,
                         std::uint64_t bad_length)
    : WrappedSource(std::move(base)),
      bad_offset_(bad_offset),
      bad_end_(bad_length > UINT64_MAX - bad_offset ? UINT64_MAX : bad_offset + bad_length) {}

Result<std::span<std::uint8_t>> FaultSource::allowed(std::uint64_t offset,
                                                     std::span<std::uint8_t> dst) const {
  if (offset >= bad_offset_ && offset < bad_end_) return fail(IoError::from_errno(EIO));
  if (offset < bad_offset_) {
    return dst.first(
        static_cast<std::size_t>(std::min<std::uint64_t>(dst.size(), bad_offset_ - offset)));
  }
  return dst;
}

Result<std::size_t> FaultSource::read_at(std::uint64_t offset, std::span<std::uint8_t> dst) const {
  auto part = allowed(offset, dst);
  if (!part) return fail(std::move(part.error()));
  return base()->read_at(offset, *part);
}

Result<ByteSource::Read> FaultSource::read_at_noting_wait(std::uint64_t offset,
                                                          std::span<std::uint8_t> dst) const {
  auto part = allowed(offset, dst);
  if (!part) return fail(std::move(part.error()));
  return base()->read_at_noting_wait(offset, *part);
}

Result<std::shared_ptr<const ByteSource>> FaultSource::reopen(Cache cache) const {
  auto again = base()->reopen(cache);
  if (!again) return again;
  return std::make_shared<const FaultSource>(std::move(*again), bad_offset_,
                                             bad_end_ - bad_offset_);
}

std::shared_ptr<const ByteSource> fault_source(std::shared_ptr<const ByteSource> base,
                                               std::uint64_t bad_offset, std::uint64_t bad_length) {
  return std::make_shared<const FaultSource>(std::move(base), bad_offset, bad_length);
}

}  // namespace capsift::io
