// ByteSource: where an extraction's bytes come from.
//
// Every reader of the library reads its input through this interface: a
// file (file_source), bytes in memory (memory_source), or a source of the
// caller's own (a network object, an archive member), handed to
// Extractor::open or describe_source. A source is shared: the readers of
// one extraction, on several threads, hold it through a shared_ptr and read
// it at the offsets they need.
//
//   auto source = capsift::memory_source(std::move(bytes));
//   auto ex = capsift::Extractor::open(source, options);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/export.hpp"

namespace capsift {

class CAPSIFT_API ByteSource : public std::enable_shared_from_this<ByteSource> {
 public:
  virtual ~ByteSource() = default;

  // Copies up to dst.size() bytes from `offset` into `dst` (pread(2)'s
  // rule): fewer only at the end of the data, 0 at or past it. A source
  // that gathers its bytes from several places may also stop where one of
  // them ends; readers ask again for the rest. Must be safe to call from
  // several threads at once.
  virtual Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> dst) const = 0;

  // The size in bytes. The same value on every call: a file that grows
  // while it is read is read as it was.
  virtual Result<std::uint64_t> size() const = 0;

  // How a reopened source reads.
  enum class Cache : std::uint8_t {
    Use,     // through the operating system's cache, with its read-ahead
    Bypass,  // each read asks the storage for exactly its bytes (O_DIRECT)
  };
  // A source over the same bytes for a reader on another thread, with read
  // state of its own: a file opened again, so that readers streaming
  // through different parts do not confuse the kernel's read-ahead. A
  // source that cannot bypass the cache refuses Cache::Bypass with an
  // error. By default: this source itself.
  virtual Result<std::shared_ptr<const ByteSource>> reopen(Cache cache = Cache::Use) const;

  // Whether every read waits for a round trip (a network share, a FUSE
  // mount): the readers then plan their reads and send them together.
  virtual bool remote() const { return false; }

  // How the bytes will be read. Advice only: it changes no result.
  enum class Advice : std::uint8_t {
    Sequential,  // front to back from here on: read further ahead
    Random,      // scattered reads of just their bytes: read no further ahead
    WillNeed,    // the `length` bytes at `offset`, soon: start reading them now
  };
  virtual void advise(Advice /*advice*/, std::uint64_t /*offset*/ = 0,
                      std::uint64_t /*length*/ = 0) const {}

  // read_at, telling also whether the read had to wait for the storage (the
  // cache did not hold its first bytes). By default: read_at, never waiting.
  struct Read {
    std::size_t got = 0;
    bool waited = false;
  };
  virtual Result<Read> read_at_noting_wait(std::uint64_t offset, std::span<std::uint8_t> dst) const;
};

// The file at `path`, opened for reading.
CAPSIFT_API Result<std::shared_ptr<const ByteSource>> file_source(
    const std::filesystem::path& path);

// Bytes held in memory: `bytes` are moved in, not copied.
CAPSIFT_API std::shared_ptr<const ByteSource> memory_source(std::vector<std::uint8_t> bytes);
// Bytes the caller holds, read in place: `owner` keeps them alive as long as
// the source lives (null when the caller guarantees that itself).
CAPSIFT_API std::shared_ptr<const ByteSource> memory_source(std::span<const std::uint8_t> bytes,
                                                            std::shared_ptr<const void> owner);

}  // namespace capsift
