// Output files that are complete or absent.
//
// An output that replaces a file is complete or absent: its bytes go to a
// temporary file in the target's own directory and are renamed over the
// target once complete. A failure before that leaves the target as it was,
// and the temporary file is removed. A program that calls
// install_temp_cleanup() has the temporary files removed on an interrupting
// signal too.
//
// Targets that cannot be replaced are written in place, with no temporary
// file and no rename, and are still there afterwards: "-" (standard output)
// and an existing path that is not a regular file (a FIFO, a character or
// block device, a Unix socket, which is connected to). A symbolic link is
// followed to the file it names, which is replaced in its own directory; the
// link stays.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/export.hpp"

namespace capsift {

// The path that names standard output.
inline constexpr std::string_view kStdoutPath = "-";

// Writes all of `bytes` to `fd`, resuming after short writes and signals.
// A failure is an I/O error with the OS error code. A closed pipe shows up
// as EPIPE only while SIGPIPE is ignored; otherwise the signal ends the
// process first.
CAPSIFT_API Result<void> write_all(int fd, std::string_view bytes);

// An operating-system error about `path`, e.g. "I/O error: out/subs: Not
// a directory (os error 20)": for failures whose path the user must see to
// mend them (an output folder that cannot be made or written into).
CAPSIFT_API PgsError path_error(const std::filesystem::path& path, int code);

// Whether a replaced output reaches the disk before it is reported complete
// (an fsync of the file, then of its folder after the rename). On by
// default; a run that would rather not wait turns it off.
CAPSIFT_API void set_flush_to_disk(bool on);

// Installs a handler for SIGINT, SIGTERM and SIGHUP (except a signal that
// is ignored at start, as under nohup: it stays ignored) that removes every
// temporary file of an output not yet complete, puts back the files a
// CommitGroup not yet complete replaced, and ends the process by the same
// signal, so that its parent sees status 128 + signal (130, 143, 129). For
// a program's main(); a library never installs it by itself.
CAPSIFT_API void install_temp_cleanup();

class CAPSIFT_API OutputFile {
 public:
  // Opens the output for `path`. `tag` goes into the temporary file's name
  // (".capsift-<pid>-<tag>-<n>.tmp", n numbering the process's temporary
  // files), e.g. "track3".
  static Result<OutputFile> open(const std::string& path, std::string_view tag);
  // A temporary file in `directory` ("" is the current one) for an output
  // whose final name is not known yet; commit_to() places it. A directory
  // that cannot take it is named in the error.
  static Result<OutputFile> pending(const std::filesystem::path& directory, std::string_view tag);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes an uncommitted temporary file.
  ~OutputFile();

  // The descriptor to write to, until it is taken or the output committed;
  // -1 then.
  int fd() const;
  // Hands the descriptor to a writer that closes it when done.
  int take_fd();
  // True when the output is written in place (nothing to rename).
  bool in_place() const;

  // Completes an output opened with open(): closes it and, for a
  // replacement, renames the temporary file over the target.
  Result<void> commit();
  // Completes a pending output at `path`, by the rules of open(): renamed
  // over a regular or missing target, copied into one written in place.
  Result<void> commit_to(const std::string& path);

  // The size of the committed file; 0 where the file system has none to
  // tell (a FIFO, a pipe on standard output).
  std::uint64_t size() const;

 private:
  friend class CommitGroup;
  struct State;
  explicit OutputFile(std::unique_ptr<State> state);
  void discard();

  std::unique_ptr<State> state_;
};

// Several outputs committed as one, complete or absent together (an
// export's images and index). Each commit keeps the file it replaces, as a
// hard link under a temporary name beside it, until complete() is called.
// A group destroyed before that, or ended by an interrupting signal
// (install_temp_cleanup), puts every replaced file back and removes every
// file it created, so a failure part way through leaves the folder as it
// was.
class CAPSIFT_API CommitGroup {
 public:
  CommitGroup();
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;
  // Undoes the commits unless complete() was called.
  ~CommitGroup();

  // Commits `file` (OutputFile::commit) as part of the group.
  Result<void> commit(OutputFile& file);
  // Keeps every commit; the replaced files' copies are removed.
  void complete();

 private:
  struct Undo;
  std::vector<Undo> undo_;
  // Read by the signal handler, so never freed.
  std::atomic<bool>* complete_;
};

}  // namespace capsift
