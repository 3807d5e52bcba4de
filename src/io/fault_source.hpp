// A source that fails like a disk with bad sectors, for tests of read
// errors: reads that start in [bad_offset, bad_offset + bad_length) fail
// with EIO, reads before them stop short of them, and reads after them
// succeed. Given to a reader (or to Extractor::open) in place of the source
// it wraps; its reopened copies fail alike, so every reader of an
// extraction, on every thread, meets the same fault.
#pragma once

#include <cstdint>
#include <memory>

#include "capsift/byte_source.hpp"
#include "io/wrapped_source.hpp"

namespace capsift::io {

class FaultSource final : public WrappedSource {
 public:
  // `bad_length` UINT64_MAX: to the end of the data.
  FaultSource(std::shared_ptr<const ByteSource> base, std::uint64_t bad_offset,
              std::uint64_t bad_length);

  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> dst) const override;
  Result<std::shared_ptr<const ByteSource>> reopen(Cache cache) const override;
  Result<Read> read_at_noting_wait(std::uint64_t offset,
                                   std::span<std::uint8_t> dst) const override;

 private:
  // `dst` cut to stop short of the bad bytes, or the error of a read
  // starting among them.
  Result<std::span<std::uint8_t>> allowed(std::uint64_t offset, std::span<std::uint8_t> dst) const;

  std::uint64_t bad_offset_;
  std::uint64_t bad_end_;
};

// `base` failing from `bad_offset` for `bad_length` bytes.
std::shared_ptr<const ByteSource> fault_source(std::shared_ptr<const ByteSource> base,
                                               std::uint64_t bad_offset,
                                               std::uint64_t bad_length = UINT64_MAX);

}  // namespace capsift::io
