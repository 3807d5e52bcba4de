/*
 * Reads a file through its descriptor with pread, its size taken once when opened. reopen gives a
 * reader its own open of the same file, and read_at_noting_wait asks the page cache first, so that
 * callers can count the reads that had to wait on storage. remote and advise ask the kernel about
 * the file's file system and pass it access hints.
 */
#include "io/fd_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace capsift::io {
namespace {

// The size from fstat stays fixed for the source's life. If fstat fails, `fd` is dropped here and
// its destructor closes the descriptor.
Result<std::shared_ptr<const FdSource>> over(Fd fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(IoError::from_errno(errno));
  return std::make_shared<const FdSource>(std::move(fd), static_cast<std::uint64_t>(st.st_size));
}

}  // namespace

Result<std::shared_ptr<const FdSource>> FdSource::open(const std::filesystem::path& path,
                                                       int flags) {
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return fail(IoError::from_errno(errno));
  return over(Fd(fd));
}

Result<std::size_t> FdSource::read_at(std::uint64_t offset, std::span<std::uint8_t> dst) const {
  for (;;) {
    // Retries only on EINTR. A short count is returned as it is, and 0 comes back at or past the
    // end of the file.
    const ssize_t got = ::pread(fd_.get(), dst.data(), dst.size(), static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(IoError::from_errno(errno));
  }
}

Result<std::shared_ptr<const ByteSource>> FdSource::reopen(Cache cache) const {
  // Opening /proc/self/fd/N makes a new open file description with its own read-ahead state, where
  // a dup shares the original's. The dup fallback is taken only with Cache::Use, so an O_DIRECT
  // open that is refused comes back as an error.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  int flags = O_RDONLY | O_CLOEXEC;
  if (cache == Cache::Bypass) flags |= O_DIRECT;
  int fd = ::open(self.c_str(), flags);
  if (fd < 0 && cache == Cache::Use) fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(IoError::from_errno(errno));
  // The size stays the one this source was opened with.
  return std::make_shared<const FdSource>(Fd(fd), size_);
}

bool FdSource::remote() const {
  struct statfs fs {};
  // If fstatfs fails the answer is false, as for a local file.
  if (::fstatfs(fd_.get(), &fs) != 0) return false;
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

void FdSource::advise(Advice advice, std::uint64_t offset, std::uint64_t length) const {
  switch (advice) {
    // An offset and length of 0 give the hint for the whole file.
    case Advice::Sequential:
      (void)::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
      return;
    case Advice::Random:
      (void)::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_RANDOM);
      return;
    case Advice::WillNeed:
      // off_t is signed: a value past INT64_MAX skips the hint rather than turning negative.
      if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
          length > static_cast<std::uint64_t>(INT64_MAX)) {
        return;
      }
      (void)::posix_fadvise(fd_.get(), static_cast<off_t>(offset), static_cast<off_t>(length),
                            POSIX_FADV_WILLNEED);
      return;
  }
}

Result<ByteSource::Read> FdSource::read_at_noting_wait(std::uint64_t offset,
                                                       std::span<std::uint8_t> dst) const {
  // An empty read is answered without a system call and counts as no wait.
  if (dst.empty()) return Read{0, false};
  ssize_t cached = -1;
  if (!cache_cannot_tell_.load(std::memory_order_relaxed)) {
    iovec part{dst.data(), dst.size()};
    do {
      cached = ::preadv2(fd_.get(), &part, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    } while (cached < 0 && errno == EINTR);
    // Anything but EAGAIN ("not cached") means the cache cannot answer alone.
    if (cached < 0 && errno != EAGAIN) cache_cannot_tell_.store(true, std::memory_order_relaxed);
  }
  // The flag may have been set just above, so the call that finds out also reads through read_at.
  if (cache_cannot_tell_.load(std::memory_order_relaxed)) {
    auto got = read_at(offset, dst);
    if (!got) return fail(std::move(got.error()));
    return Read{*got, true};
  }
  // For example, with dst of 8192 bytes: if all 8192 are cached, the result is {8192, false}; if
  // the cache holds the first 4096, the rest read gets 4096 and the result is {8192, true}; after
  // EAGAIN, have is 0 and the whole read goes to storage.
  const std::size_t have = cached < 0 ? 0 : static_cast<std::size_t>(cached);
  if (have == dst.size()) return Read{have, false};
  // The cache held none or only the first part: the rest from the storage.
  auto rest = read_at(offset + have, dst.subspan(have));
  if (!rest) {
    // The cached head is kept when the storage read fails, and it counts as a wait.
    if (have > 0) return Read{have, true};
    return fail(std::move(rest.error()));
  }
  // If the cache gave a partial head and the rest read gets 0 (end of file), the storage gave
  // nothing and the read is not counted as a wait.
  return Read{have + *rest, cached < 0 || *rest > 0};
}

int descriptor_of(const ByteSource& source) {
  // FdSource is final, so only an FdSource itself yields a descriptor; any wrapping source gives
  // -1.
  const auto* file = dynamic_cast<const FdSource*>(&source);
  return file != nullptr ? file->fd() : -1;
}

}  // namespace capsift::io

namespace capsift {

Result<std::shared_ptr<const ByteSource>> file_source(const std::filesystem::path& path) {
  auto opened = io::FdSource::open(path, O_RDONLY | O_CLOEXEC);
  if (!opened) return fail(std::move(opened.error()));
  return std::shared_ptr<const ByteSource>(std::move(*opened));
}

}  // namespace capsift
