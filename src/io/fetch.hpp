// Fetching a read plan: many reads of one file in flight at once, their
// bytes kept in memory as extents that readers then parse from.
//
// On storage where every request waits for a round trip (a network share,
// a disk's queue), reads issued one after another cost a round trip each;
// issued together, their waits overlap and the storage sees a queue it can
// serve in its own order. A small pool of threads doing pread(2) gives that
// queue without any new dependency: io_uring would give the same on a local
// disk, and on FUSE and network file systems its reads go through kernel
// workers doing the same blocking reads anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "capsift/byte_source.hpp"
#include "capsift/error.hpp"
#include "capsift/threads.hpp"
#include "io/read_plan.hpp"

namespace capsift::io {

// Reads in flight at once. A plan's requests are each a round trip, so the
// more travel together the less their waits add up: over the simulated
// share at 5 ms a round trip, 64 took 0.65 times as long as 32; at 0.5 ms
// the two are level (the requests' own work decides there). Threads are
// started only as far as a plan has reads, and kept for the next wave.
inline constexpr std::size_t kFetchQueueDepth = 64;

// Bytes of a file held in memory at the offsets they were read from. Extents
// never change once fetched; any number of readers may read them at once.
class Extents {
 public:
  // The held bytes from `offset` to the end of the extent holding it; empty
  // where nothing at `offset` is held.
  std::span<const std::uint8_t> at(std::uint64_t offset) const;
  // Takes over `other`'s extents as well (two waves of one plan); bytes both
  // hold are kept once.
  void merge(Extents&& other);
  std::size_t count() const { return extents_.size(); }
  // The bytes held, each counted once.
  std::uint64_t bytes() const { return bytes_; }

 private:
  friend class FetchPool;
  struct Extent {
    std::uint64_t offset;
    std::span<const std::uint8_t> bytes;
  };
  std::vector<Extent> extents_;  // by offset
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
  std::uint64_t bytes_ = 0;
};

// Reads every range of `reads` (each to its end or to the end of the source)
// with up to `queue_depth` reads in flight, on that many threads (or on the
// calling thread alone, where threads cannot be started), and returns what
// they got. A read the source refuses at its first byte fails the fetch
// with its error (the first in plan order); a read cut short by the end of
// the source, or refused after some bytes, keeps what it got. The threads
// are kept from one fetch to the next: a reading made of many waves starts
// them once. Threads are started as a wave needs
// them, up to the queue depth, and joined when the pool goes. One fetch at a
// time.
class FetchPool {
 public:
  explicit FetchPool(std::size_t queue_depth = kFetchQueueDepth);
  FetchPool(const FetchPool&) = delete;
  FetchPool& operator=(const FetchPool&) = delete;
  ~FetchPool();

  Result<Extents> fetch(const ByteSource& source, std::span<const ByteRange> reads);

 private:
  struct Shared;
  // Runs `job` on the calling thread and on up to `helpers` pool threads
  // that wake in time to take part, returning once none is still in it.
  void run(std::size_t helpers, const std::function<void()>& job);

  std::size_t queue_depth_;
  std::unique_ptr<Shared> shared_;
  // Started in groups as waves need more of them; `started_` counts them.
  std::vector<ThreadGroup> groups_;
  std::size_t started_ = 0;
};

}  // namespace capsift::io
