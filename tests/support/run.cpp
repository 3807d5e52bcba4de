/*
 * Starts `exe` in a forked child whose standard input and output are pipes and whose standard
 * error is a pipe or a raw pseudo-terminal. The parent writes `input` and reads both outputs in
 * one poll loop until all three are closed, then reaps the child. Its wait status becomes the exit
 * code.
 */
#include "support/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace capsift::test {

RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const RunOptions& options) {
  const std::string& input = options.input;
  const std::string& cwd = options.cwd;
  int in[2], out[2], err[2];
  // Each descriptor is close-on-exec; dup2 makes 0, 1 and 2 without that flag, so the child's
  // program keeps only those.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
  if (options.stderr_terminal) {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&err[0], &err[1], nullptr, &raw, nullptr) != 0) std::abort();
    fcntl(err[0], F_SETFD, FD_CLOEXEC);
    fcntl(err[1], F_SETFD, FD_CLOEXEC);
  } else if (pipe2(err, O_CLOEXEC) != 0) {
    std::abort();
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(options.stdout_fd >= 0 ? options.stdout_fd : out[1], 1);
    dup2(err[1], 2);
    if (options.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, options.default_sigxfsz ? SIG_DFL : SIG_IGN);
    }
    // 127 reports a failed chdir or execv, as a shell does.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // The parent's write ends must close, or reads never see end of file and the loop never ends.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Feed standard input and drain both outputs together so that no pipe
  // fills up and stalls the child.
  signal(SIGPIPE, SIG_IGN);
  RunResult result;
  std::size_t written = 0;
  int in_fd = in[1];
  // With no input, standard input closes at once, so the child reads end of file.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  while (out_open || err_open || in_fd >= 0) {
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0},
                     {in_fd, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else {  // the end of a pipe, or EIO once a terminal's other side is closed
        close(fds[i].fd);
        (i == 0 ? out_open : err_open) = false;
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A failed write, such as EPIPE once the child closed its input (SIGPIPE is ignored), stops
      // feeding rather than retrying.
      if (n <= 0 || written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by SIGKILL (9) gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace capsift::test
