// What every fuzz harness shares: the contract checks and in-memory files.
//
// A harness feeds outside bytes to one entry point and checks the contract:
// the call either succeeds with a result whose invariants hold, or fails with
// a PgsError that says what went wrong. Anything else aborts, so that
// libFuzzer (or the replay main) reports the input. Harnesses never exit and
// never leave a file behind.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "capsift/error.hpp"
#include "io/reader.hpp"

namespace capsift::fuzz {

// Aborts with `what` on stderr when `ok` is false.
inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

// An error must carry a display text, and the members that take a message
// must have been given one: "invalid TS: " with nothing after it tells the
// user nothing.
inline void require_error_text(const PgsError& e) {
  require(!e.to_string().empty() && !e.debug_string().empty(), "error without display text");
  switch (e.kind()) {
    case PgsError::Kind::InvalidEbml:
    case PgsError::Kind::InvalidMkv:
    case PgsError::Kind::InvalidTs:
    case PgsError::Kind::InvalidPgs:
    case PgsError::Kind::EncodingError:
      require(!e.message().empty(), "error without a message");
      break;
    case PgsError::Kind::Io:
      require(e.cause() != nullptr && !e.cause()->to_string().empty(), "I/O error without text");
      break;
    default:
      break;
  }
}

// `bytes` as an open file that exists only in memory (a memfd), positioned
// at offset 0, for the entry points that read through a SeekBufReader. The
// file goes away when the returned File is released.
inline io::File memory_file(std::span<const std::uint8_t> bytes) {
  const int fd = ::memfd_create("capsift-fuzz", MFD_CLOEXEC);
  require(fd >= 0, "memfd_create failed");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    require(n > 0, "write to memfd failed");
    done += static_cast<std::size_t>(n);
  }
  require(::lseek(fd, 0, SEEK_SET) == 0, "lseek on memfd failed");
  return io::File(fd);
}

}  // namespace capsift::fuzz
