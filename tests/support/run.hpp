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

// Runs `exe` with `args` (element 0 is not included), feeding `input` on
// standard input, in working directory `cwd` when it is not empty.
RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const std::string& input = {}, const std::string& cwd = {});

#ifdef CAPSIFT_EXE
inline RunResult run_capsift(const std::vector<std::string>& args, const std::string& input = {},
                             const std::string& cwd = {}) {
  return run(CAPSIFT_EXE, args, input, cwd);
}
#endif

}  // namespace capsift::test
