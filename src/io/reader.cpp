#include "io/reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "bytes/endian.hpp"
#include "io/fetch.hpp"

namespace capsift::io {

PgsError cut_short(std::string_view what, std::uint64_t offset, std::uint64_t end,
                   std::uint64_t file_size) {
  return IoError::unexpected_eof(std::string(what) + " at byte " + std::to_string(offset) +
                                 " runs to byte " + std::to_string(end) +
                                 ", past the end of the file at byte " + std::to_string(file_size));
}

namespace {

std::atomic<bool> g_fault_armed{false};
std::mutex g_fault_mutex;
std::optional<ReadFault> g_fault;  // guarded by g_fault_mutex

}  // namespace

void arm_read_fault(std::optional<ReadFault> fault) {
  const std::scoped_lock lock(g_fault_mutex);
  g_fault_armed.store(fault.has_value(), std::memory_order_relaxed);
  g_fault = std::move(fault);
}

bool is_read_failure(const PgsError& error) {
  const IoError* cause = error.cause();
  return cause != nullptr && cause->kind() == IoError::Kind::Os;
}

Result<File> File::open(const std::filesystem::path& path) {
  return open_with(path, O_RDONLY | O_CLOEXEC);
}

Result<File> File::open_unbuffered(const std::filesystem::path& path) {
  return open_with(path, O_RDONLY | O_CLOEXEC | O_DIRECT);
}

bool File::on_network_storage() const {
  if (fd_ < 0) return false;
  struct statfs fs {};
  if (::fstatfs(fd_, &fs) != 0) return false;
  // The f_type values of <linux/magic.h>; spelled out, as not every one of
  // these file systems' headers is installed.
  constexpr std::uint32_t kNetwork[] = {
      0x6969,      // NFS
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x517B,      // SMB
      0x01021997,  // 9P (v9fs)
      0x00C36400,  // Ceph
      0x5346414F,  // AFS (OpenAFS)
      0x6B414653,  // kAFS
      0x65735546,  // FUSE
      0x47504653,  // GPFS
      0x0BD00BD0,  // Lustre
  };
  const auto type = static_cast<std::uint32_t>(fs.f_type);
  return std::ranges::find(kNetwork, type) != std::end(kNetwork);
}

Result<File> File::open_with(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return fail(IoError::from_errno(errno));
  File file(fd);
  if (g_fault_armed.load(std::memory_order_relaxed)) [[unlikely]] {
    const std::scoped_lock lock(g_fault_mutex);
    if (g_fault && g_fault->path == path) {
      file.bad_offset_ = g_fault->bad_offset;
      file.bad_end_ = g_fault->bad_length > UINT64_MAX - g_fault->bad_offset
                          ? UINT64_MAX
                          : g_fault->bad_offset + g_fault->bad_length;
      file.special_ = true;
    }
  }
  return file;
}

Result<File> File::reopen() const {
  File again;
  if (in_memory_) {
    again = from_bytes(bytes_);
  } else {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(IoError::from_errno(errno));
    again = File(fd);
    again.bad_offset_ = bad_offset_;
    again.bad_end_ = bad_end_;
    again.special_ = special_;
  }
  again.size_ = size_;
  return again;
}

File File::from_bytes(std::span<const std::uint8_t> bytes) {
  File file;
  file.bytes_ = bytes;
  file.size_ = bytes.size();
  file.in_memory_ = true;
  file.special_ = true;
  return file;
}

File File::over_extents(File base, const Extents& extents) {
  base.extents_ = &extents;
  base.special_ = true;
  return base;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, std::nullopt);
    bad_offset_ = std::exchange(other.bad_offset_, kNoBadOffset);
    bad_end_ = std::exchange(other.bad_end_, kNoBadOffset);
    bytes_ = std::exchange(other.bytes_, {});
    extents_ = std::exchange(other.extents_, nullptr);
    in_memory_ = std::exchange(other.in_memory_, false);
    special_ = std::exchange(other.special_, false);
    cache_cannot_tell_ = std::exchange(other.cache_cannot_tell_, false);
  }
  return *this;
}

std::size_t File::read_in_memory(std::uint8_t* dst, std::size_t n, std::uint64_t offset) const {
  if (offset >= bytes_.size()) return 0;
  const std::size_t take = std::min<std::uint64_t>(n, bytes_.size() - offset);
  std::memcpy(dst, bytes_.data() + offset, take);
  return take;
}

bool File::holds(std::uint64_t offset) const {
  return extents_ != nullptr && !extents_->at(offset).empty();
}

Result<std::size_t> File::read_at(std::uint8_t* dst, std::size_t n, std::uint64_t offset) const {
  if (special_) [[unlikely]] {
    if (extents_ != nullptr) {
      const std::span<const std::uint8_t> held = extents_->at(offset);
      if (!held.empty()) {
        const std::size_t take = std::min(n, held.size());
        std::memcpy(dst, held.data(), take);
        return take;
      }
    }
    if (in_memory_) return read_in_memory(dst, n, offset);
    if (offset >= bad_offset_ && offset < bad_end_) return fail(IoError::from_errno(EIO));
    if (offset < bad_offset_) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, bad_offset_ - offset));
    }
  }
  for (;;) {
    const ssize_t got = ::pread(fd_, dst, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(IoError::from_errno(errno));
  }
}

Result<File::TimedRead> File::read_at_noting_wait(std::uint8_t* dst, std::size_t n,
                                                  std::uint64_t offset) const {
  if (special_ || n == 0) {
    auto got = read_at(dst, n, offset);
    if (!got) return fail(std::move(got.error()));
    return TimedRead{*got, false};
  }
  ssize_t cached = -1;
  if (!cache_cannot_tell_) {
    iovec part{dst, n};
    do {
      cached = ::preadv2(fd_, &part, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    } while (cached < 0 && errno == EINTR);
    // Anything but EAGAIN ("not cached") means the cache cannot answer alone.
    if (cached < 0 && errno != EAGAIN) cache_cannot_tell_ = true;
  }
  if (cache_cannot_tell_) {
    auto got = read_at(dst, n, offset);
    if (!got) return fail(std::move(got.error()));
    return TimedRead{*got, true};
  }
  const std::size_t have = cached < 0 ? 0 : static_cast<std::size_t>(cached);
  if (have == n) return TimedRead{have, false};
  // The cache held none or only the first part: the rest from the storage.
  auto rest = read_at(dst + have, n - have, offset + have);
  if (!rest) {
    if (have > 0) return TimedRead{have, true};
    return fail(std::move(rest.error()));
  }
  return TimedRead{have + *rest, cached < 0 || *rest > 0};
}

void File::advise_sequential() const {
  if (fd_ >= 0) (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void File::advise_random() const {
  if (fd_ >= 0) (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
}

void File::advise_will_need(std::uint64_t offset, std::uint64_t length) const {
  if (fd_ < 0 || offset > static_cast<std::uint64_t>(INT64_MAX) ||
      length > static_cast<std::uint64_t>(INT64_MAX)) {
    return;
  }
  (void)::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                        POSIX_FADV_WILLNEED);
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::uint64_t> File::size() const {
  if (size_) return *size_;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail(IoError::from_errno(errno));
  size_ = static_cast<std::uint64_t>(st.st_size);
  return *size_;
}

SeekBufReader::SeekBufReader(std::size_t capacity, File file)
    : file_(std::move(file)),
      buf_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
      capacity_(capacity) {}

SeekBufReader SeekBufReader::with_capacity(std::size_t capacity, File file) {
  return SeekBufReader(capacity, std::move(file));
}

SeekBufReader SeekBufReader::over_bytes(std::span<const std::uint8_t> bytes, std::size_t capacity) {
  return SeekBufReader(capacity, File::from_bytes(bytes));
}

Result<SeekBufReader> SeekBufReader::open(const std::filesystem::path& path, std::size_t capacity) {
  auto file = File::open(path);
  if (!file) return fail(std::move(file.error()));
  return SeekBufReader(capacity, std::move(*file));
}

void SeekBufReader::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  const std::size_t kept = buffered();
  std::memcpy(larger.get(), buf_.get() + pos_, kept);
  buf_ = std::move(larger);
  capacity_ = capacity;
  pos_ = 0;
  filled_ = kept;
}

Result<std::size_t> SeekBufReader::os_read(std::uint8_t* dst, std::size_t n) {
  if (!file_.special() || !file_.holds(file_offset_)) ++os_reads_;
  if (note_waits_) {
    auto read = file_.read_at_noting_wait(dst, n, file_offset_);
    if (!read) return fail(std::move(read.error()));
    waits_ += read->waited ? 1 : 0;
    file_offset_ += read->got;
    return read->got;
  }
  auto got = file_.read_at(dst, n, file_offset_);
  if (got) file_offset_ += *got;
  return got;
}

Result<void> SeekBufReader::os_seek(std::uint64_t offset) {
  ++os_seeks_;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return fail(IoError::from_errno(EINVAL));
  file_offset_ = offset;
  return {};
}

Result<std::size_t> SeekBufReader::transfer(std::span<std::uint8_t> dst) {
  if (buffered() == 0) {
    if (dst.size() >= capacity_) {
      discard();
      return os_read(dst.data(), dst.size());
    }
    auto got = os_read(buf_.get(), capacity_);
    if (!got) return got;
    pos_ = 0;
    filled_ = *got;
  }
  const std::size_t n = std::min(buffered(), dst.size());
  std::memcpy(dst.data(), buf_.get() + pos_, n);
  pos_ += n;
  return n;
}

Result<std::size_t> SeekBufReader::read(std::span<std::uint8_t> dst) {
  auto got = transfer(dst);
  if (got) {
    position_ += *got;
    bytes_read_ += *got;
  }
  return got;
}

std::unexpected<PgsError> SeekBufReader::failed_read(Result<std::size_t> got) {
  // The transfers took bytes that position() does not count. Put the file
  // back at position() with an empty buffer, so that the reader is where the
  // call found it: callers that go on after a failed read (container
  // detection does) then read the right bytes.
  discard();
  (void)os_seek(position_);
  if (!got) return fail(std::move(got.error()));
  return fail(IoError::unexpected_eof("failed to fill whole buffer"));
}

Result<void> SeekBufReader::read_exact(std::span<std::uint8_t> dst) {
  if (buffered() >= dst.size()) {
    if (!dst.empty()) std::memcpy(dst.data(), buf_.get() + pos_, dst.size());
    pos_ += dst.size();
  } else {
    std::size_t done = 0;
    while (done < dst.size()) {
      auto got = transfer(dst.subspan(done));
      if (!got || *got == 0) return failed_read(std::move(got));
      done += *got;
    }
  }
  position_ += dst.size();
  bytes_read_ += dst.size();
  return {};
}

Result<std::vector<std::uint8_t>> SeekBufReader::read_bytes(std::size_t n) {
  // The same transfers as read_exact, appended straight from the buffer so
  // that the vector is not zero-filled first; only a request of at least the
  // buffer's capacity is read directly into (zeroed) memory.
  std::vector<std::uint8_t> out;
  if (n >= capacity_) {
    out.resize(n);
    if (auto r = read_exact(out); !r) return fail(std::move(r.error()));
    return out;
  }
  out.reserve(n);
  while (out.size() < n) {
    if (buffered() == 0) {
      auto got = os_read(buf_.get(), capacity_);
      if (!got || *got == 0) return failed_read(std::move(got));
      pos_ = 0;
      filled_ = *got;
    }
    const std::size_t take = std::min(buffered(), n - out.size());
    out.insert(out.end(), buf_.get() + pos_, buf_.get() + pos_ + take);
    pos_ += take;
  }
  position_ += n;
  bytes_read_ += n;
  return out;
}

Result<void> SeekBufReader::fill_buffer(std::size_t n) {
  n = std::min(n, capacity_);
  if (buffered() >= n) return {};
  // Over fetched extents, the bytes at the position were fetched with all
  // the caller will read of them: filling on past them would be a trip to
  // the storage for bytes no one reads.
  if (file_.special() && buffered() > 0 && !file_.holds(file_offset_) && file_.holds(position_)) {
    return {};
  }
  const std::size_t kept = buffered();
  if (kept > 0) std::memmove(buf_.get(), buf_.get() + pos_, kept);
  pos_ = 0;
  filled_ = kept;
  auto got = os_read(buf_.get() + kept, n - kept);
  if (!got) return fail(std::move(got.error()));
  filled_ += *got;
  return {};
}

Result<std::vector<std::uint8_t>> SeekBufReader::read_bytes_direct(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  const std::size_t head = std::min(buffered(), n);
  if (head > 0) std::memcpy(out.data(), buf_.get() + pos_, head);
  pos_ += head;
  for (std::size_t done = head; done < n;) {
    auto got = os_read(out.data() + done, n - done);
    if (!got || *got == 0) return failed_read(std::move(got));
    done += *got;
  }
  // The buffer no longer ends where the file offset stands: drop it, so a
  // seek back never reuses it.
  if (head < n) discard();
  position_ += n;
  bytes_read_ += n;
  return out;
}

Result<std::string> SeekBufReader::read_string(std::size_t n) {
  auto bytes = read_bytes(n);
  if (!bytes) return fail(std::move(bytes.error()));
  if (auto fault = utf8_error(*bytes)) return fail(IoError::invalid_data(std::move(*fault)));
  return std::string(bytes->begin(), bytes->end());
}

Result<bool> SeekBufReader::try_read_exact(std::span<std::uint8_t> dst) {
  std::size_t done = 0;
  while (done < dst.size()) {
    auto got = transfer(dst.subspan(done));
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) {
      if (done == 0) return false;
      return fail(IoError::unexpected_eof("unexpected EOF in middle of read"));
    }
    done += *got;
    position_ += *got;
    bytes_read_ += *got;
  }
  return true;
}

Result<std::uint64_t> SeekBufReader::read_uint_be(std::size_t n) {
  std::uint8_t bytes[8];
  if (n > sizeof bytes) n = sizeof bytes;  // callers never ask for more
  if (auto r = read_exact({bytes, n}); !r) return fail(std::move(r.error()));
  return bytes::load_be({bytes, n});
}

Result<void> SeekBufReader::skip(std::uint64_t n) {
  if (n == 0) return {};
  if (n <= buffered()) {
    pos_ += n;
  } else {
    const std::uint64_t rest = n - buffered();
    if (rest > static_cast<std::uint64_t>(INT64_MAX)) {
      return fail(IoError::invalid_data("skip distance out of range"));
    }
    // Seek before dropping the buffer: a failed seek then leaves the
    // reader as it was.
    const std::uint64_t target =
        rest > UINT64_MAX - file_offset_ ? UINT64_MAX : file_offset_ + rest;
    if (auto r = os_seek(target); !r) return r;
    discard();
  }
  position_ += n;
  return {};
}

Result<void> SeekBufReader::drain(std::uint64_t n) {
  while (n > 0) {
    if (buffered() == 0) {
      auto got = os_read(buf_.get(), capacity_);
      if (!got) return fail(std::move(got.error()));
      pos_ = 0;
      filled_ = *got;
      if (filled_ == 0) return fail(IoError::unexpected_eof("unexpected EOF during drain"));
    }
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffered()));
    pos_ += take;
    n -= take;
    position_ += take;
    bytes_read_ += take;
  }
  return {};
}

Result<void> SeekBufReader::seek_to(std::uint64_t offset) {
  if (offset == position_) return {};
  if (offset > position_ && offset - position_ <= buffered()) {
    pos_ += offset - position_;
  } else if (offset < position_ && position_ - offset <= pos_) {
    pos_ -= position_ - offset;  // still in the buffer: a step back
  } else {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
      return fail(IoError::invalid_data("seek offset out of range"));
    }
    if (auto r = os_seek(offset); !r) return r;
    discard();
  }
  position_ = offset;
  return {};
}

}  // namespace capsift::io
