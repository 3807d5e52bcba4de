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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

class Extents;  // io/fetch.hpp

// Where a reader's bytes come from: an open file descriptor, closed when
// released, or bytes in memory, read in place by the same rules (every read
// names its offset, which may lie past the end, where reads give 0).
class File {
 public:
  static Result<File> open(const std::filesystem::path& path);
  // The file opened for reads that bypass the page cache (O_DIRECT). On a
  // network file system (NFS, SMB, FUSE) such a read asks the server for
  // exactly the bytes named, where a cached read asks for whole pages and
  // the kernel's read-ahead; local file systems refuse it (at the open, or
  // with EINVAL at a read not aligned to their blocks), and the caller then
  // reads through open() instead.
  static Result<File> open_unbuffered(const std::filesystem::path& path);
  // `bytes` are not copied: they must outlive this File and every reader over it.
  static File from_bytes(std::span<const std::uint8_t> bytes);
  // `base`, with the reads that start inside `extents` served from them (up
  // to the end of the extent that holds their first byte) and all others
  // read from `base` as before. Fetched extents hold the file's own bytes, so
  // what a reader gets is the same either way; only the trips to the storage
  // differ. `extents` must outlive this File and every reader over it.
  static File over_extents(File base, const Extents& extents);
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        size_(std::exchange(other.size_, std::nullopt)),
        bad_offset_(std::exchange(other.bad_offset_, kNoBadOffset)),
        bad_end_(std::exchange(other.bad_end_, kNoBadOffset)),
        bytes_(std::exchange(other.bytes_, {})),
        extents_(std::exchange(other.extents_, nullptr)),
        in_memory_(std::exchange(other.in_memory_, false)),
        special_(std::exchange(other.special_, false)),
        cache_cannot_tell_(std::exchange(other.cache_cannot_tell_, false)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // A second File over the same bytes, for a reader on another thread: the
  // same file opened again (its own read-ahead state, so that two readers
  // streaming through different parts do not confuse the kernel's
  // read-ahead; a copy of the descriptor where the file cannot be opened
  // again), or the same bytes in memory. The read-fault seam carries over.
  Result<File> reopen() const;

  // The descriptor; -1 for bytes in memory.
  int fd() const { return fd_; }
  bool in_memory() const { return in_memory_; }
  // Size in bytes, from fstat on the first call. Later calls give the same
  // value without a system call: the readers check sizes before every
  // block, and a file that grows while it is read is read as it was.
  Result<std::uint64_t> size() const;

  // Whether the file lives on a network file system (NFS, SMB/CIFS, 9P,
  // Ceph, AFS) or a FUSE one (sshfs, rclone and most other network mounts
  // are FUSE): storage where every read request waits for a round trip.
  // False for bytes in memory and where the file system cannot be asked.
  bool on_network_storage() const;

  // Reads that start in [bad_offset, bad_end) fail with EIO, and reads
  // before it stop short of it: set only by the read-fault seam below, for
  // files opened while it is armed.
  std::uint64_t bad_offset() const { return bad_offset_; }
  std::uint64_t bad_end() const { return bad_end_; }

  // True when reads cannot go straight to read(2): the bytes are in memory
  // (wholly or in fetched extents) or the read-fault seam applies. One flag, so that the common
  // case pays one branch per read(2), as it did before either existed.
  bool special() const { return special_; }
  // For bytes in memory, pread(2)'s rule: copies up to n bytes from
  // `offset`; 0 at or past the end.
  std::size_t read_in_memory(std::uint8_t* dst, std::size_t n, std::uint64_t offset) const;
  // Whether a read at `offset` is served from fetched extents, without a
  // system call.
  bool holds(std::uint64_t offset) const;

  // pread(2)'s rule for any kind of File: copies up to n bytes from
  // `offset`, fewer at the end of the data or of a fetched extent, 0 at or
  // past the end; EINTR is retried. Safe to call from several threads at once.
  Result<std::size_t> read_at(std::uint8_t* dst, std::size_t n, std::uint64_t offset) const;
  // read_at, telling also whether the read had to wait for the storage: it
  // is first asked of the page cache alone (preadv2's RWF_NOWAIT), and what
  // the cache does not hold is then read as read_at would. Bytes in memory
  // never wait; where the kernel or the file system cannot answer from the
  // cache alone (FUSE, older kernels), every read counts as waiting. It
  // remembers that answer, so one thread at a time.
  struct TimedRead {
    std::size_t got;
    bool waited;
  };
  Result<TimedRead> read_at_noting_wait(std::uint8_t* dst, std::size_t n,
                                        std::uint64_t offset) const;

  // Tells the kernel how the file will be read, where it is a file: front to
  // back from here on (its read-ahead then runs further ahead), or soon, the
  // `length` bytes at `offset` (read-ahead starts now). Advice only: it
  // changes no result and a refusal is ignored.
  void advise_sequential() const;
  // Reads come at scattered offsets, each for just the bytes it asks for:
  // the kernel then reads no further ahead than the pages asked for, which
  // a planned read of exactly the needed bytes wants.
  void advise_random() const;
  void advise_will_need(std::uint64_t offset, std::uint64_t length) const;

 private:
  static Result<File> open_with(const std::filesystem::path& path, int flags);
  static constexpr std::uint64_t kNoBadOffset = UINT64_MAX;

  int fd_ = -1;
  mutable std::optional<std::uint64_t> size_;
  std::uint64_t bad_offset_ = kNoBadOffset;
  std::uint64_t bad_end_ = kNoBadOffset;
  std::span<const std::uint8_t> bytes_;
  const Extents* extents_ = nullptr;
  bool in_memory_ = false;
  bool special_ = false;
  // The file system does not answer reads from the page cache alone: every
  // read_at_noting_wait counts as waiting, without asking again.
  mutable bool cache_cannot_tell_ = false;
};

// A read error that is not the end of the data: the operating system
// refused the read (EIO from a failing disk, a vanished network share).
// Such an error must end the command, where running out of bytes may only
// end a scan.
bool is_read_failure(const PgsError& error);

// The test seam for read errors. While armed, every File that File::open
// opens at exactly `path` behaves like a disk with bad sectors at
// `bad_offset`: reads before them succeed (stopping short of them), a read
// that starts among them fails with EIO, and reads after them succeed. The readers of every
// container open their files through File::open, including the ones that re-open the input on other
// threads, so a test sees the same fault everywhere. Costs nothing but one branch per read(2) while
// disarmed.
struct ReadFault {
  std::filesystem::path path;
  std::uint64_t bad_offset = 0;
  std::uint64_t bad_length = UINT64_MAX;  // to the end of the file
};
void arm_read_fault(std::optional<ReadFault> fault);

class SeekBufReader {
 public:
  // Reads from offset 0 of the file.
  static SeekBufReader with_capacity(std::size_t capacity, File file);
  // A reader over `bytes` in memory (File::from_bytes: they must outlive it).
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
  // extents (File::over_extents) hold the position and end before n bytes:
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
  const File& file() const { return file_; }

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
  SeekBufReader(std::size_t capacity, File file);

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

  File file_;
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
