// Runs the real capsift executable and captures what it printed.
#pragma once

#include <string>
#include <vector>

namespace capsift::test {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status; 128 + signal when killed by one
};

struct RunOptions {
  std::string input;  // fed on standard input
  std::string cwd;    // the working directory, when not empty
  // When set, the child's standard output is this descriptor (RunResult::out
  // stays empty) instead of a pipe the run reads.
  int stdout_fd = -1;
  // When set, the largest file the child may write (RLIMIT_FSIZE), with
  // SIGXFSZ ignored so that a write past it fails with EFBIG: a full disk
  // without a device for it.
  long file_size_limit = -1;
  // With file_size_limit: SIGXFSZ left at its default action (ending the
  // process), as a shell's `ulimit -f` leaves it, for the program to deal
  // with itself.
  bool default_sigxfsz = false;
  // When set, the child's standard error is a pseudo-terminal (in raw mode,
  // so RunResult::err holds the bytes as written) instead of a pipe.
  bool stderr_terminal = false;
};

// Runs `exe` with `args` (element 0 is not included).
RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const RunOptions& options);

// Runs `exe` with `args`, feeding `input` on standard input, in working
// directory `cwd` when it is not empty.
inline RunResult run(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& input = {}, const std::string& cwd = {}) {
  return run(exe, args, RunOptions{input, cwd});
}

#ifdef CAPSIFT_EXE
inline RunResult run_capsift(const std::vector<std::string>& args, const std::string& input = {},
                             const std::string& cwd = {}) {
  return run(CAPSIFT_EXE, args, input, cwd);
}
inline RunResult run_capsift(const std::vector<std::string>& args, const RunOptions& options) {
  return run(CAPSIFT_EXE, args, options);
}
#endif

}  // namespace capsift::test
