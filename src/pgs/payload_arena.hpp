// Memory for the payloads of many segments, kept from use to use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace capsift::pgs {

// Hands out room for segment payloads from chunks of 1 MiB. A payload
// never moves once placed (growing adds a chunk rather than moving the
// bytes), so views of it stay valid until clear(); clear() keeps the
// chunks, so a reader that clears and refills its arena round after round
// writes into memory already mapped and, often, still cached.
class PayloadArena {
 public:
  // A segment's payload size is a 16-bit field in both framings, so every
  // payload fits a chunk.
  static constexpr std::size_t kChunkSize = std::size_t{1} << 20;

  // A copy of `bytes` (at most kChunkSize of them) in the arena.
  std::span<const std::uint8_t> copy(std::span<const std::uint8_t> bytes) {
    if (current_ == chunks_.size() || kChunkSize - used_ < bytes.size()) {
      if (current_ < chunks_.size()) ++current_;
      if (current_ == chunks_.size()) {
        chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize));
      }
      used_ = 0;
    }
    std::uint8_t* at = chunks_[current_].get() + used_;
    std::ranges::copy(bytes, at);
    used_ += bytes.size();
    return {at, bytes.size()};
  }

  // Lets go of every payload, keeping the memory.
  void clear() {
    current_ = 0;
    used_ = 0;
  }

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::size_t current_ = 0;  // the chunk being filled
  std::size_t used_ = 0;     // bytes of it taken
};

}  // namespace capsift::pgs
