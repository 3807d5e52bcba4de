/*
 * Collects small appends into one heap buffer of fixed capacity and hands them to the file through
 * write_all, which joins the buffered bytes and an append into one writev call and loops over
 * partial writes. write chooses between copying into the buffer, flushing, or sending a large
 * append straight from the caller's memory, and in WholeBlocks mode it writes whole pages, keeping
 * only a partial last page buffered. finish is the last call: it flushes, then releases the file.
 */
#include "io/writer.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace capsift::io {
namespace {

// The page size that WholeBlocks mode aligns writes to; the capacity must be a multiple of it.
constexpr std::size_t kPage = 4096;

}  // namespace

BufWriter::BufWriter(Fd file, std::size_t capacity)
    : file_(std::move(file)),
      buf_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
      capacity_(capacity) {}

Result<BufWriter> BufWriter::create(const std::filesystem::path& path, std::size_t capacity,
                                    Mode mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(IoError::from_errno(errno));
  return over(Fd(fd), capacity, mode);
}

BufWriter BufWriter::over(Fd file, std::size_t capacity, Mode mode) {
  BufWriter out(std::move(file), capacity);
  out.whole_blocks_ = mode == Mode::WholeBlocks;
  return out;
}

Result<void> BufWriter::write_all(std::span<const std::uint8_t> first,
                                  std::span<const std::uint8_t> second) {
  // writev may write less than asked, so the loop goes on until both spans are used up.
  while (!first.empty() || !second.empty()) {
    iovec parts[2] = {{const_cast<std::uint8_t*>(first.data()), first.size()},
                      {const_cast<std::uint8_t*>(second.data()), second.size()}};
    // When first is empty only the second entry is passed, so no zero-length part goes to the
    // kernel.
    const ssize_t n =
        first.empty() ? ::writev(file_.get(), parts + 1, 1) : ::writev(file_.get(), parts, 2);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    // A write of zero bytes would loop forever, so it becomes an EIO error.
    if (n == 0) return fail(IoError::from_errno(EIO));
    auto done = static_cast<std::size_t>(n);
    // Example: first holds 10 bytes, second 20, and 15 are written: from_first is 10, first
    // becomes empty, and second drops its first 5 bytes.
    const std::size_t from_first = std::min(done, first.size());
    first = first.subspan(from_first);
    second = second.subspan(done - from_first);
  }
  return {};
}

Result<void> BufWriter::flush() {
  // used_ is reset before the write, so after a failed flush the buffer counts as empty.
  const std::size_t used = std::exchange(used_, 0);
  return write_all({buf_.get(), used});
}

Result<void> BufWriter::write(std::span<const std::uint8_t> bytes) {
  if (whole_blocks_ && used_ + bytes.size() >= capacity_) {
    // Write out every whole page of buffer + append in one call, straight
    // from the append's memory; keep the partial last page buffered.
    const std::size_t total = used_ + bytes.size();
    // Example: capacity 8192, used_ 3000, an append of 10000: total is 13000, of which 712 lie
    // past the last whole page, so direct is 12288 - 3000 = 9288. The call writes 3000 buffered
    // bytes plus 9288 appended ones, three whole pages, and the remaining 712 are copied into the
    // buffer below. Since the capacity is a multiple of kPage and total reaches it, direct is
    // never negative.
    const std::size_t direct = total - total % kPage - used_;
    const std::size_t used = std::exchange(used_, 0);
    if (auto r = write_all({buf_.get(), used}, bytes.first(direct)); !r) return r;
    bytes = bytes.subspan(direct);
  }
  // In WholeBlocks mode what is left here is less than a page, so it always fits. Otherwise the
  // append is copied only when it fits with room to spare.
  if (whole_blocks_ || bytes.size() < capacity_ - used_) {
    if (!bytes.empty()) std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
  }
  if (bytes.size() >= capacity_) {
    // Buffered bytes and a large write leave in one system call.
    const std::size_t used = std::exchange(used_, 0);
    return write_all({buf_.get(), used}, bytes);
  }
  // Flushes only when the append does not fit in the free space. An append that exactly fills the
  // buffer is copied without a flush.
  if (bytes.size() > capacity_ - used_) {
    if (auto r = flush(); !r) return r;
  }
  // An empty append copies nothing and leaves the buffer as it is.
  if (bytes.empty()) return {};
  std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {};
}

Result<void> BufWriter::finish() {
  auto flushed = flush();
  // The file is released whether or not the flush succeeded; the flush's result is what the caller
  // gets.
  file_ = Fd();
  return flushed;
}

}  // namespace capsift::io
