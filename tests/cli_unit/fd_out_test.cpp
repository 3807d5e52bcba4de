/*
 * Checks write_all on pipes. A 3001-byte line must reach the read end whole. A write to a pipe
 * whose read end is closed must fail with an error that is_broken_pipe recognises. A bad
 * descriptor or an encoding error must not be taken for a broken pipe.
 */
#include "output/fd_out.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace capsift::cli {
namespace {

TEST(WriteAll, WritesEveryByteToAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string line = std::string(3000, 'x') + "\n";
  ASSERT_TRUE(write_all(fds[1], line).has_value());
  ::close(fds[1]);
  std::string got;
  char buf[1024];
  // The loop ends when read returns 0. That needs the write end closed first, or read would block
  // waiting for more data.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(fds[0]);
  EXPECT_EQ(got, line);
}

TEST(WriteAll, ClosedPipeIsABrokenPipe) {
  // SIGPIPE is ignored so that writing to a pipe with no reader fails with EPIPE instead of ending
  // the test process. The old handler is restored before the checks.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const auto r = write_all(fds[1], "line\n");
  ::close(fds[1]);
  std::signal(SIGPIPE, previous);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(is_broken_pipe(r.error()));
  EXPECT_EQ(r.error().to_string(), "I/O error: Broken pipe (os error 32)");

  const auto bad_fd = write_all(-1, "x");
  ASSERT_FALSE(bad_fd.has_value());
  EXPECT_FALSE(is_broken_pipe(bad_fd.error()));
  EXPECT_FALSE(is_broken_pipe(PgsError::encoding_error("line 1: x")));
}

}  // namespace
}  // namespace capsift::cli
