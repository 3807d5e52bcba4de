// SeekBufReader: the buffered file reader under every container parser.
//
// It always knows the absolute offset of the next byte the caller will
// consume (position), so skips and seeks that land inside the buffered data
// cost no system call, and it counts the bytes the caller really consumed
// through reads (bytes_read). Skipped and sought-over bytes are not counted:
// that figure is how much of the file the parsers looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/byte_source.hpp"
#include "capsift/error.hpp"
#include "capsift/utf8.hpp"

namespace capsift::io {

// The error that ends a reading whose element `what` at byte `offset`
// declares that it runs to byte `end`, beyond the file's last byte
// `file_size`: "<what> at byte <offset> runs to byte <end>, past the end of
// the file at byte <file_size>".
PgsError cut_short(std::string_view what, std::uint64_t offset, std::uint64_t end,
                   std::uint64_t file_size);

inline constexpr std::size_t kSmallBuffer = 64 * 1024;
inline constexpr std::size_t kLargeBuffer = 2 * 1024 * 1024;

class ExtentsSource;  // io/extents_source.hpp

// A read error that is not the end of the data: the operating system
// refused the read (EIO from a failing disk, a vanished network share).
// Such an error must end the command, where running out of bytes may only
// end a scan.
bool is_read_failure(const PgsError& error);

class SeekBufReader {
 public:
  // Reads from offset 0 of `source`.
  static SeekBufReader with_capacity(std::size_t capacity,
                                     std::shared_ptr<const ByteSource> source);
  // A reader over `bytes` in memory, which must outlive it.
  static SeekBufReader over_bytes(std::span<const std::uint8_t> bytes,
                                  std::size_t capacity = kSmallBuffer);
  static Result<SeekBufReader> open(const std::filesystem::path& path,
                                    std::size_t capacity = kSmallBuffer);

  // Grows the buffer to `capacity` bytes (never shrinks it), keeping what
  // is buffered: a reader opened small for probing can go on in large reads.
  void reserve(std::size_t capacity);

  // One buffered transfer; 0 means end of file.
  Result<std::size_t> read(std::span<std::uint8_t> dst);
  // Fills dst or fails with "failed to fill whole buffer".
  Result<void> read_exact(std::span<std::uint8_t> dst);
  Result<std::vector<std::uint8_t>> read_bytes(std::size_t n);
  // n bytes that must be valid UTF-8.
  Result<std::string> read_string(std::size_t n);
  // False at a clean end of file; an error when the file ends part-way.
  Result<bool> try_read_exact(std::span<std::uint8_t> dst);
  // n from 0 to 8 bytes, big-endian.
  Result<std::uint64_t> read_uint_be(std::size_t n);

  // For a caller that has just sought to a small record it will read once:
  // makes the buffer hold at least n bytes (at most the capacity) with one
  // system call of just the missing bytes, where a plain read would fill
  // the whole buffer. Fewer at the end of the file, or where fetched
  // extents (io/extents_source.hpp) hold the position and end before n bytes:
  // the fetch planned what the caller needs. Counts nothing.
  Result<void> fill_buffer(std::size_t n);
  // read_bytes for data read once: the part not already buffered goes
  // straight into the result, neither through nor into the buffer.
  Result<std::vector<std::uint8_t>> read_bytes_direct(std::size_t n);

  // Moves forward without reading (not counted); past the end is allowed.
  Result<void> skip(std::uint64_t n);
  // Moves forward by reading and discarding (counted).
  Result<void> drain(std::uint64_t n);
  // Within the buffered data, forwards or back, costs no system call.
  Result<void> seek_to(std::uint64_t offset);

  std::uint64_t position() const { return position_; }
  std::uint64_t bytes_read() const { return bytes_read_; }
  const ByteSource& source() const { return *source_; }
  // The source, to share with another reading of the same bytes.
  const std::shared_ptr<const ByteSource>& shared_source() const { return source_; }

  // Reads that reached the operating system, and the jumps between them,
  // for tests and benchmarks that check what the disk was asked for. Every
  // read names its offset (pread(2)), so a jump (the next read starting
  // elsewhere than where the buffered data ends) costs no system call of
  // its own; it is still where a disk stops reading ahead. Over bytes in
  // memory they count the transfers and jumps that a file would have cost;
  // reads served from fetched extents are not counted (the fetch made them).
  std::uint64_t os_reads() const { return os_reads_; }
  std::uint64_t os_seeks() const { return os_seeks_; }

  // From now on, notes which reads had to wait for the storage (the page
  // cache did not hold their first bytes): a reader of scattered records
  // then asks the kernel to read ahead only when that helps.
  void note_waits() { note_waits_ = true; }
  // The reads that waited since note_waits().
  std::uint64_t waits() const { return waits_; }

 private:
  SeekBufReader(std::size_t capacity, std::shared_ptr<const ByteSource> source);

  std::size_t buffered() const { return filled_ - pos_; }
  void discard() { pos_ = filled_ = 0; }
  // One pread(2) at the file offset into dst, retrying EINTR; moves the
  // offset past what it got.
  Result<std::size_t> os_read(std::uint8_t* dst, std::size_t n);
  // Moves the file offset (a jump); refuses one past the largest off_t.
  Result<void> os_seek(std::uint64_t offset);
  // The shared step of read, read_exact and try_read_exact; does not touch
  // the counters.
  Result<std::size_t> transfer(std::span<std::uint8_t> dst);
  // Ends a read that failed or met end of file part-way: puts the file
  // offset back at position() and returns the error ("failed to fill whole
  // buffer" at end of file).
  std::unexpected<PgsError> failed_read(Result<std::size_t> got);

  std::shared_ptr<const ByteSource> source_;
  // The source when it serves fetched extents, whose reads are not counted.
  const ExtentsSource* extents_ = nullptr;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t position_ = 0;
  // Where the next read from the file starts: the end of the buffered data
  // (position_ + buffered() between calls).
  std::uint64_t file_offset_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t os_reads_ = 0;
  std::uint64_t os_seeks_ = 0;
  std::uint64_t waits_ = 0;
  bool note_waits_ = false;
};

}  // namespace capsift::io
