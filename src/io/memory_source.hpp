// Bytes in memory read by pread(2)'s rules: every read names its offset,
// which may lie past the end, where reads give 0.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "capsift/byte_source.hpp"

namespace capsift::io {

class MemorySource final : public ByteSource {
 public:
  // `owner` keeps `bytes` alive (null: the caller does).
  MemorySource(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> owner)
      : bytes_(bytes), owner_(std::move(owner)) {}

  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> dst) const override;
  Result<std::uint64_t> size() const override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::shared_ptr<const void> owner_;
};

}  // namespace capsift::io
