// A command whose report cannot be written to standard output: one "Error: "
// line and status 1, while a reader that stops early is no failure. The
// failures are made without any device: a descriptor open only for reading,
// a file size limit in place of a full disk, and a pipe nobody reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace capsift::test {
namespace {

const std::string kSup = std::string(CAPSIFT_TESTDATA) + "/fre_576p.sup";
const std::string kMks = std::string(CAPSIFT_TESTDATA) + "/mkv/i_subtitles_only.mks";

struct Case {
  std::string name;
  std::vector<std::string> args;
};

const Case kCommands[] = {
    {"tracks", {"tracks", kMks}},
    {"bench", {"bench", kSup}},
    {"extract", {"extract", kSup, "-o", "out.sup"}},
    {"stream", {"stream", kSup}},
};

TEST(StdoutFailure, DescriptorOpenOnlyForReading) {
  const TempDir dir;
  std::ofstream(dir.path() / "ro") << "";
  const int fd = ::open((dir.path() / "ro").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const auto& c : kCommands) {
    RunOptions options;
    options.cwd = dir.path().string();
    options.stdout_fd = fd;
    const auto r = run_capsift(c.args, options);
    EXPECT_EQ(r.err, "Error: I/O error: Bad file descriptor (os error 9)\n") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
  ::close(fd);
}

TEST(StdoutFailure, FullDisk) {
  const TempDir dir;
  const int fd = ::open((dir.path() / "report").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  for (const auto& c : kCommands) {
    if (c.name == "extract") continue;  // its output file would hit the limit first
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    RunOptions options;
    options.cwd = dir.path().string();
    options.stdout_fd = fd;
    options.file_size_limit = 10;
    const auto r = run_capsift(c.args, options);
    EXPECT_EQ(r.err, "Error: I/O error: File too large (os error 27)\n") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
  ::close(fd);
}

TEST(StdoutFailure, ReaderGoneIsNoFailure) {
  const TempDir dir;
  for (const auto& c : kCommands) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    ::close(pipe_fds[0]);
    RunOptions options;
    options.cwd = dir.path().string();
    options.stdout_fd = pipe_fds[1];
    const auto r = run_capsift(c.args, options);
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    ::close(pipe_fds[1]);
  }
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ::close(pipe_fds[0]);
  RunOptions options;
  options.stdout_fd = pipe_fds[1];
  const auto r = run_capsift({"extract", kSup, "-o", "-"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace capsift::test
