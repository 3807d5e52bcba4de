// Where extract, stream and encode write, run as a user would: targets that
// are not regular files (a FIFO, a device node, standard output), symbolic
// links, track ids that do not exist, file names that are not UTF-8, and a
// run ended by a signal. Exact standard output and error, exit status, and
// what is left in the directory afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "capsift/output_file.hpp"
#include "support/mask_times.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_file.hpp"

namespace capsift::test {
namespace {

namespace fs = std::filesystem;

// Two tracks: 1 (34 display sets) and 2 (27).
const std::string kMks = std::string(CAPSIFT_TESTDATA) + "/mkv/i_subtitles_only.mks";
const std::string kTrack1 =
    std::string(CAPSIFT_TESTDATA) + "/mkv/expected/eng_1080p.mkvextract.sup";
const std::string kSup = std::string(CAPSIFT_TESTDATA) + "/fre_576p.sup";

std::string text_of(const fs::path& path) {
  const auto bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

// The names in `dir` that a run may leave behind only by mistake.
std::vector<std::string> temporary_files(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".capsift-")) found.push_back(name);
  }
  return found;
}

// Reads a FIFO to its end on a thread of its own, as a separate reader would.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& path) : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    thread_ = std::thread([this] { bytes_ = read_file(path_); });
  }
  ~FifoReader() {
    if (!thread_.joinable()) return;
    // A run that failed before opening the FIFO leaves the reader waiting
    // in open(): a writer that opens and closes it lets it end.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    thread_.join();
  }
  std::vector<std::uint8_t> bytes() {
    thread_.join();
    return bytes_;
  }

 private:
  fs::path path_;
  std::thread thread_;
  std::vector<std::uint8_t> bytes_;
};

const std::string kTrack1Lines = "Extracting PGS track 1 from: " + kMks +
                                 "\n"
                                 "Found 34 display sets (133 segments) in Ts\n";

struct Case {
  std::string name;
  bool needs_root = false;
  // Prepares the directory; returns the arguments after "capsift".
  std::function<std::vector<std::string>(const fs::path& dir)> setup;
  std::string out;
  std::string err;
  int status;
  // Checks what the run left; runs after it ended.
  std::function<void(const fs::path& dir, const RunResult& r)> check;
  // Standard input of encode; one display set of track 0 when empty.
  std::string input = {};
};

TEST(OutputTargets, TableOfTargetsAndTrackIds) {
  const auto track1 = read_file(kTrack1);
  const std::string one_set_record =
      R"({"type":"display_set","track_id":0,"pts":90000,"composition":{"number":1,)"
      R"("state":"epoch_start","video_width":1920,"video_height":1080,"palette_only":false,)"
      R"("palette_id":0,"objects":[{"object_id":0,"window_id":0,"x":100,"y":900,"crop":null}]},)"
      R"("windows":[{"id":0,"x":100,"y":900,"width":2,"height":1}],"palettes":[{"id":0,)"
      R"("version":0,"entries":[{"id":1,"luminance":235,"cr":128,"cb":128,"alpha":255}]}],)"
      R"("objects":[{"id":0,"version":0,"width":2,"height":1,"bitmap":"AQE="}]})"
      "\n";
  std::string track1_record = one_set_record;
  track1_record.replace(track1_record.find(R"("track_id":0)"), 12, R"("track_id":1)");
  // What encode writes for it to a regular file: "-o -" gives the same bytes.
  std::string one_set;
  {
    const TempDir dir;
    ASSERT_EQ(
        run_capsift({"encode", "-o", "one.sup"}, RunOptions{one_set_record, dir.path().string()})
            .status,
        0);
    one_set = text_of(dir.path() / "one.sup");
    ASSERT_EQ(one_set.size(), 116u);
  }
  std::unique_ptr<FifoReader> fifo;
  const Case cases[] = {
      {"fifo", false,
       [&](const fs::path& dir) {
         fifo = std::make_unique<FifoReader>(dir / "f");
         return std::vector<std::string>{"extract", kMks, "-t", "1", "-o", "f"};
       },
       kTrack1Lines + "Written to: f (" + std::to_string(track1.size()) + " bytes) in Ts total\n",
       "", 0,
       [&](const fs::path& dir, const RunResult&) {
         EXPECT_EQ(fifo->bytes(), track1);
         EXPECT_TRUE(fs::is_fifo(dir / "f"));
       }},
      {"fifo, all tracks of a .sup file", false,
       [&](const fs::path& dir) {
         fifo = std::make_unique<FifoReader>(dir / "f");
         return std::vector<std::string>{"extract", kSup, "-o", "f"};
       },
       "Extracting all PGS tracks from: " + kSup +
           "\n"
           "Found 1 tracks, 22 display sets in Ts\n"
           "  Track 0 -> f (" +
           std::to_string(fs::file_size(kSup)) +
           " bytes)\n"
           "Done in Ts total\n",
       "", 0,
       [&](const fs::path& dir, const RunResult&) {
         EXPECT_EQ(fifo->bytes(), read_file(kSup));
         EXPECT_TRUE(fs::is_fifo(dir / "f"));
       }},
      {"character device node (the null device)", true,
       [](const fs::path& dir) {
         EXPECT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         return std::vector<std::string>{"extract", kMks, "-t", "1", "-o", "null"};
       },
       kTrack1Lines + "Written to: null (" + std::to_string(track1.size()) +
           " bytes) in Ts total\n",
       "", 0,
       [](const fs::path& dir, const RunResult&) {
         struct stat st {};
         ASSERT_EQ(::stat((dir / "null").c_str(), &st), 0);
         EXPECT_TRUE(S_ISCHR(st.st_mode));
         EXPECT_EQ(st.st_rdev, makedev(1, 3));
       }},
      {"symbolic link into another directory", false,
       [](const fs::path& dir) {
         fs::create_directories(dir / "real");
         std::ofstream(dir / "real" / "eng.sup") << "old";
         fs::create_symlink("real/eng.sup", dir / "link.sup");
         return std::vector<std::string>{"extract", kMks, "-t", "1", "-o", "link.sup"};
       },
       kTrack1Lines + "Written to: link.sup (331437 bytes) in Ts total\n", "", 0,
       [&](const fs::path& dir, const RunResult&) {
         EXPECT_TRUE(fs::is_symlink(dir / "link.sup"));
         EXPECT_EQ(fs::read_symlink(dir / "link.sup"), "real/eng.sup");
         EXPECT_EQ(read_file(dir / "real" / "eng.sup"), track1);
       }},
      {"dangling symbolic link", false,
       [](const fs::path& dir) {
         fs::create_symlink("new.sup", dir / "link.sup");
         return std::vector<std::string>{"encode", "-o", "link.sup"};
       },
       "", "Encoded 1 display sets (track 0) to link.sup (116 bytes)\n", 0,
       [](const fs::path& dir, const RunResult&) {
         EXPECT_TRUE(fs::is_symlink(dir / "link.sup"));
         EXPECT_EQ(fs::file_size(dir / "new.sup"), 116u);
       }},
      {"-o - with one track", false,
       [](const fs::path&) {
         return std::vector<std::string>{"extract", kMks, "-t", "1", "-o", "-"};
       },
       std::string(track1.begin(), track1.end()),
       kTrack1Lines + "Written to: - (" + std::to_string(track1.size()) + " bytes) in Ts total\n",
       0, [](const fs::path& dir, const RunResult&) { EXPECT_FALSE(fs::exists(dir / "-")); }},
      {"encode -o -", false,
       [](const fs::path&) {
         return std::vector<std::string>{"encode", "-o", "-"};
       },
       one_set, "Encoded 1 display sets (track 0) to - (0 bytes)\n", 0, nullptr},
      {"encode -o - with two tracks", false,
       [](const fs::path&) {
         return std::vector<std::string>{"encode", "-o", "-"};
       },
       "", "Cannot write several tracks to standard output (-o -)\n", 1,
       [](const fs::path& dir, const RunResult&) { EXPECT_TRUE(fs::is_empty(dir)); },
       one_set_record + track1_record},
      {"-o - with the one track of a .sup file", false,
       [](const fs::path&) {
         return std::vector<std::string>{"extract", kSup, "-o", "-"};
       },
       text_of(kSup),
       "Extracting all PGS tracks from: " + kSup +
           "\n"
           "Found 1 tracks, 22 display sets in Ts\n"
           "  Track 0 -> - (" +
           std::to_string(fs::file_size(kSup)) +
           " bytes)\n"
           "Done in Ts total\n",
       0, nullptr},
      {"-o - with two tracks", false,
       [](const fs::path&) {
         return std::vector<std::string>{"extract", kMks, "-o", "-"};
       },
       "", "Cannot write several tracks to standard output (-o -): choose one with -t\n", 1,
       nullptr},
      {"-o - with two ids", false,
       [](const fs::path&) {
         return std::vector<std::string>{"extract", kMks, "-t", "1,2", "-o", "-"};
       },
       "", "Cannot write several tracks to standard output (-o -): choose one with -t\n", 1,
       nullptr},
      {"a missing id", false,
       [](const fs::path&) {
         return std::vector<std::string>{"extract", kMks, "-t", "9", "-o", "x.sup"};
       },
       "Extracting PGS track 9 from: " + kMks + "\n", "Error: track 9 not found\n", 1,
       [](const fs::path& dir, const RunResult&) { EXPECT_TRUE(fs::is_empty(dir)); }},
      {"-t 1,9", false,
       [](const fs::path&) {
         return std::vector<std::string>{"extract", kMks, "-t", "1,9", "-o", "x.sup"};
       },
       "Extracting PGS tracks [1, 9] from: " + kMks + "\n", "Error: track 9 not found\n", 1,
       [](const fs::path& dir, const RunResult&) { EXPECT_TRUE(fs::is_empty(dir)); }},
      {"a missing id with an existing output file", false,
       [](const fs::path& dir) {
         std::ofstream(dir / "keep.sup") << "precious";
         return std::vector<std::string>{"extract", kSup, "-t", "99", "-o", "keep.sup"};
       },
       "Extracting PGS track 99 from: " + kSup + "\n", "Error: track 99 not found\n", 1,
       [](const fs::path& dir, const RunResult&) {
         EXPECT_EQ(text_of(dir / "keep.sup"), "precious");
       }},
      {"stream with a missing id", false,
       [](const fs::path&) {
         return std::vector<std::string>{"stream", kMks, "-t", "2,7,8"};
       },
       "", "Error: track 7 not found\n", 1, nullptr},
      {"Latin-1 file names", false,
       [](const fs::path& dir) {
         fs::copy_file(kSup, dir /
                                 "entr\xe9"
                                 "e.sup");
         return std::vector<std::string>{"extract",
                                         "entr\xe9"
                                         "e.sup",
                                         "-t",
                                         "0",
                                         "-o",
                                         "sortie\xe9.sup"};
       },
       "Extracting PGS track 0 from: entr\xe9"
       "e.sup\n"
       "Found 22 display sets (98 segments) in Ts\n"
       "Written to: sortie\xe9.sup (158634 bytes) in Ts total\n",
       "", 0,
       [](const fs::path& dir, const RunResult&) {
         EXPECT_EQ(read_file(dir / "sortie\xe9.sup"), read_file(kSup));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) {
      std::cout << "[  SKIPPED ] row \"" << c.name << "\": making a device node needs root\n";
      continue;
    }
    const TempDir dir;
    const auto args = c.setup(dir.path());
    const std::string input = args.front() != "encode" ? ""
                              : c.input.empty()        ? one_set_record
                                                       : c.input;
    const auto r = run_capsift(args, RunOptions{input, dir.path().string()});
    EXPECT_EQ(mask_times(r.out), c.out);
    EXPECT_EQ(mask_times(r.err), c.err);
    EXPECT_EQ(r.status, c.status);
    if (c.check) c.check(dir.path(), r);
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
    fifo.reset();
  }
}

// Through a symbolic link, the temporary file is made beside the file the
// link names, so that the final rename stays in one directory.
TEST(OutputFile, TemporaryFileLivesBesideTheResolvedTarget) {
  const TempDir dir;
  fs::create_directories(dir.path() / "real");
  fs::create_directories(dir.path() / "links");
  std::ofstream(dir.path() / "real" / "x.sup") << "old";
  fs::create_symlink("../real/x.sup", dir.path() / "links" / "x.sup");
  auto out = OutputFile::open((dir.path() / "links" / "x.sup").string(), "track0");
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(::write(out->fd(), "new", 3), 3);
  EXPECT_EQ(temporary_files(dir.path() / "links"), std::vector<std::string>{});
  EXPECT_EQ(temporary_files(dir.path() / "real").size(), 1u);
  EXPECT_EQ(text_of(dir.path() / "real" / "x.sup"), "old");  // not yet replaced
  ASSERT_TRUE(out->commit().has_value());
  EXPECT_EQ(out->size(), 3u);
  EXPECT_EQ(text_of(dir.path() / "links" / "x.sup"), "new");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "links" / "x.sup"));
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
}

// A replaced output keeps the permission bits of the file it replaces,
// whether the writer still holds the file at the end (one track) or has
// closed it (several tracks, each named at the end); a new one gets
// 0666 less the umask.
TEST(OutputTargets, ReplacedOutputKeepsItsMode) {
  const mode_t umask_now = ::umask(022);
  ::umask(umask_now);
  struct Case {
    std::string input;
    std::string target;  // under the run's folder: the file checked
    std::string output;  // the -o value
    std::optional<mode_t> before;
    mode_t after;
    bool no_sync = false;  // --no-sync: the same file, not waited for
  };
  const Case cases[] = {
      {kSup, "one.sup", "one.sup", 0600, 0600},
      {kSup, "one.sup", "one.sup", 0600, 0600, true},
      {kSup, "one.sup", "one.sup", 0751, 0751},
      {kSup, "one.sup", "one.sup", std::nullopt, 0666 & ~umask_now},
      {kMks, "two_track1.sup", "two.sup", 0640, 0640},
      {kMks, "two_track2.sup", "two.sup", 0604, 0604},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    const fs::path target = dir.path() / c.target;
    if (c.before) {
      std::ofstream(target) << "old";
      ASSERT_EQ(::chmod(target.c_str(), *c.before), 0);
    }
    std::vector<std::string> args = {"extract", c.input, "-o", c.output};
    if (c.no_sync) args.push_back("--no-sync");
    const auto r = run_capsift(args, {}, dir.path().string());
    EXPECT_EQ(r.status, 0) << c.target << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0) << c.target;
    EXPECT_EQ(st.st_mode & 07777, c.after) << c.target;
    EXPECT_NE(text_of(target), "old") << c.target;
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{}) << c.target;
  }
}

// A disk that fills up (a file size limit stands in for it) while the new
// output is written: the previous file stays whole and no temporary file is
// left, for extract and for encode alike. Under `ulimit -f` in a shell the
// limit also sends SIGXFSZ, whose default action would kill the run before
// it reports anything or cleans up: the program itself ignores it.
TEST(OutputTargets, FullDiskKeepsThePreviousFile) {
  const std::string record =
      R"({"type":"display_set","track_id":0,"pts":90000,"composition":{"number":1,)"
      R"("state":"epoch_start","video_width":1920,"video_height":1080,"palette_only":false,)"
      R"("palette_id":0,"objects":[]}})"
      "\n";
  const std::vector<std::string> runs[] = {
      {"extract", kMks, "-t", "1", "-o", "out.sup"},
      {"extract", kMks, "-o", "out.sup"},
      {"encode", "-o", "out.sup"},
  };
  for (const auto& args : runs) {
    for (const bool default_sigxfsz : {false, true}) {
      SCOPED_TRACE(args.front() + (default_sigxfsz ? ", SIGXFSZ at its default" : ""));
      const TempDir dir;
      std::ofstream(dir.path() / "out.sup") << "previous";
      RunOptions options;
      options.cwd = dir.path().string();
      options.file_size_limit = 20;
      options.default_sigxfsz = default_sigxfsz;
      if (args.front() == "encode") options.input = record + record;
      const auto r = run_capsift(args, options);
      EXPECT_TRUE(r.err.ends_with("Error: I/O error: File too large (os error 27)\n")) << r.err;
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(text_of(dir.path() / "out.sup"), "previous");
      EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
    }
  }
}

// SIGTERM while the tracks' temporary files exist. The run is held there
// without timing: its standard output is a one-page pipe that the test has
// filled but for the first report line, so the line that follows extraction
// ("Found ...") blocks until the signal ends the run.
TEST(OutputTargets, InterruptedRunLeavesNoTemporaryFile) {
  const TempDir dir;
  std::ofstream(dir.path() / "subs_track1.sup") << "previous";
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const int page = ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(page, 0);
  const std::string first_line = "Extracting all PGS tracks from: " + kMks + "\n";
  ASSERT_EQ(
      ::write(out[1], std::string(page - first_line.size(), 'x').data(), page - first_line.size()),
      static_cast<ssize_t>(page - first_line.size()));

  // The temporary files appear in the output directory.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    ::execl(CAPSIFT_EXE, CAPSIFT_EXE, "extract", kMks.c_str(), "-o", "subs.sup", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  // Wait for the first temporary file to be created.
  alignas(inotify_event) char events[4096];
  bool created = false;
  while (!created) {
    const ssize_t n = ::read(watch, events, sizeof events);
    ASSERT_GT(n, 0);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string(event->name).starts_with(".capsift-")) created = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(out[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(128 + WTERMSIG(status), 143);
  EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(text_of(dir.path() / "subs_track1.sup"), "previous");
  EXPECT_FALSE(fs::exists(dir.path() / "subs_track2.sup"));
}

// Outputs committed as a group are complete or absent together: until the
// group is complete, a failure (the group given up) or an interrupting
// signal puts back every file a commit replaced and removes every file it
// created; completed, it leaves the new files and nothing else.
TEST(OutputFile, ACommitGroupIsCompleteOrAbsent) {
  enum class End { GivenUp, Signal, Completed };
  for (const End end : {End::GivenUp, End::Signal, End::Completed}) {
    SCOPED_TRACE(static_cast<int>(end));
    const TempDir dir;
    std::ofstream(dir.path() / "a.png") << "old a";
    fs::create_symlink("a.png", dir.path() / "link.png");
    const auto run_group = [&] {
      CommitGroup group;
      // a.png through a link to it, which stays a link.
      for (const char* name : {"link.png", "b.png"}) {
        auto out = OutputFile::open((dir.path() / name).string(), "export");
        ASSERT_TRUE(out);
        ASSERT_EQ(::write(out->fd(), "new", 3), 3);
        ASSERT_TRUE(group.commit(*out));
      }
      EXPECT_EQ(text_of(dir.path() / "a.png"), "new");
      if (end == End::Signal) ::raise(SIGTERM);
      if (end == End::Completed) group.complete();
    };
    if (end == End::Signal) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        install_temp_cleanup();
        run_group();
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
    } else {
      run_group();
    }
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(text_of(dir.path() / "a.png"), end == End::Completed ? "new" : "old a");
    EXPECT_EQ(fs::exists(dir.path() / "b.png"), end == End::Completed);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.png"));
  }
}

}  // namespace
}  // namespace capsift::test
