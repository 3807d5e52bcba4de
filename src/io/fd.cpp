/*
 * Closes an Fd's descriptor when it is replaced by move assignment or destroyed; -1 means none is
 * held.
 */
#include "io/fd.hpp"

#include <unistd.h>

namespace capsift::io {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace capsift::io
