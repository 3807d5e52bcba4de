#include "output/fd_out.hpp"

#include <unistd.h>

#include <cerrno>

namespace capsift::cli {

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

bool is_broken_pipe(const PgsError& error) {
  const IoError* io = error.cause();
  return io != nullptr && io->os_code() == EPIPE;
}

}  // namespace capsift::cli
