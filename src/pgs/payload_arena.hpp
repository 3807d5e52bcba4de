// Memory for the payloads of many segments, kept from use to use.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace capsift::pgs {

// Hands out room for segment payloads from chunks of 2 MiB. A payload
// never moves once placed (growing adds a chunk rather than moving the
// bytes), so views of it stay valid until clear(); clear() keeps the
// chunks, so a reader that clears and refills its arena round after round
// writes into memory already mapped and, often, still cached.
//
// Each chunk is one huge page where the kernel has them for the asking
// (transparent huge pages in "madvise" mode, the usual default): the first
// writes to a chunk then cost one page fault instead of 512.
class PayloadArena {
 public:
  // A segment's payload size is a 16-bit field in both framings, so every
  // payload fits a chunk.
  static constexpr std::size_t kChunkSize = std::size_t{2} << 20;

  // The free room of the chunk being filled, of at least `size` bytes (at
  // most kChunkSize): the next chunk's when this one has less. Bytes written
  // there belong to the arena once take() says how many.
  std::span<std::uint8_t> room(std::size_t size) {
    if (current_ == chunks_.size() || kChunkSize - used_ < size) {
      if (current_ < chunks_.size()) ++current_;
      if (current_ == chunks_.size()) {
        chunks_.push_back(new_chunk());
      }
      used_ = 0;
    }
    return {chunks_[current_].get() + used_, kChunkSize - used_};
  }
  // Keeps the first `size` bytes of the room last given.
  void take(std::size_t size) { used_ += size; }

  // A copy of `bytes` (at most kChunkSize of them) in the arena.
  std::span<const std::uint8_t> copy(std::span<const std::uint8_t> bytes) {
    const std::span<std::uint8_t> at = room(bytes.size());
    std::ranges::copy(bytes, at.begin());
    take(bytes.size());
    return at.first(bytes.size());
  }

  // Lets go of every payload, keeping the memory.
  void clear() {
    current_ = 0;
    used_ = 0;
  }

 private:
  struct Free {
    void operator()(std::uint8_t* chunk) const { std::free(chunk); }
  };
  using Chunk = std::unique_ptr<std::uint8_t[], Free>;

  static Chunk new_chunk() {
    // Aligned to its size, so that the chunk can be one huge page.
    auto* chunk = static_cast<std::uint8_t*>(std::aligned_alloc(kChunkSize, kChunkSize));
    if (chunk == nullptr) throw std::bad_alloc();
    ::madvise(chunk, kChunkSize, MADV_HUGEPAGE);  // a hint: without it, small pages
    return Chunk(chunk);
  }

  std::vector<Chunk> chunks_;
  std::size_t current_ = 0;  // the chunk being filled
  std::size_t used_ = 0;     // bytes of it taken
};

}  // namespace capsift::pgs
