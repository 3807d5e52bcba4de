// Whole-buffer writes to a file descriptor, for output that must reach the
// reader line by line (NDJSON on standard output). There is no buffering in
// between: each call hands the bytes to the kernel before it returns.
#pragma once

#include <string_view>

#include "capsift/error.hpp"

namespace capsift::cli {

// Writes all of `bytes` to `fd`, resuming after short writes and signals.
// A failure is an I/O error with the OS error code. A closed pipe shows up
// as EPIPE only while SIGPIPE is ignored; otherwise the signal ends the
// process first.
Result<void> write_all(int fd, std::string_view bytes);

// True for the error a write to a pipe gives once its reader has gone.
bool is_broken_pipe(const PgsError& error);

}  // namespace capsift::cli
