// A source whose reads that start inside fetched extents (io/fetch.hpp) are
// served from them, up to the end of the extent that holds their first
// byte, and all others read from the source beneath. Fetched extents hold
// the file's own bytes, so what a reader gets is the same either way; only
// the trips to the storage differ.
#pragma once

#include <cstdint>
#include <memory>

#include "io/fetch.hpp"
#include "io/wrapped_source.hpp"

namespace capsift::io {

class ExtentsSource final : public WrappedSource {
 public:
  // `extents` must outlive this source and every reader over it.
  ExtentsSource(std::shared_ptr<const ByteSource> base, const Extents& extents)
      : WrappedSource(std::move(base)), extents_(&extents) {}

  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> dst) const override;
  Result<std::shared_ptr<const ByteSource>> reopen(Cache cache) const override;
  // Reads from the extents never wait.
  Result<Read> read_at_noting_wait(std::uint64_t offset,
                                   std::span<std::uint8_t> dst) const override;

  // Whether a read at `offset` is served from the extents.
  bool holds(std::uint64_t offset) const { return !extents_->at(offset).empty(); }

 private:
  const Extents* extents_;
};

}  // namespace capsift::io
