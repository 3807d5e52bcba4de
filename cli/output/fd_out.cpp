/*
 * Recognizes a write error whose operating-system cause is EPIPE (broken pipe).
 */
#include "output/fd_out.hpp"

#include <cerrno>

namespace capsift::cli {

bool is_broken_pipe(const PgsError& error) {
  const IoError* io = error.cause();
  return io != nullptr && io->os_code() == EPIPE;
}

}  // namespace capsift::cli
