#include "io/writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace capsift::io {

BufWriter::BufWriter(File file, std::size_t capacity)
    : file_(std::move(file)),
      buf_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
      capacity_(capacity) {}

Result<BufWriter> BufWriter::create(const std::filesystem::path& path, std::size_t capacity) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(IoError::from_errno(errno));
  return BufWriter(File(fd), capacity);
}

Result<void> BufWriter::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(file_.fd(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    if (n == 0) return fail(IoError::from_errno(EIO));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> BufWriter::flush() {
  const std::size_t used = std::exchange(used_, 0);
  return write_all({buf_.get(), used});
}

Result<void> BufWriter::write(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > capacity_ - used_) {
    if (auto r = flush(); !r) return r;
  }
  if (bytes.size() >= capacity_) return write_all(bytes);
  if (bytes.empty()) return {};
  std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {};
}

Result<void> BufWriter::finish() {
  auto flushed = flush();
  file_ = File();
  return flushed;
}

}  // namespace capsift::io
