// The one way a command writes an output file.
//
// An output that replaces a file is complete or absent: its bytes go to a
// temporary file in the target's own directory (registered for removal on
// an interrupting signal, temp_cleanup.hpp) and are renamed over the target
// once complete. A failure or an interruption before that leaves the target
// as it was, and the temporary file is removed.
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
#include <string>
#include <string_view>
#include <vector>

#include "capsift/error.hpp"
#include "output/temp_cleanup.hpp"
#include "output/unique_fd.hpp"

namespace capsift::cli {

// The -o value that names standard output.
inline constexpr std::string_view kStdoutPath = "-";

// An operating-system error about `path`, e.g. "I/O error: out/subs: Not
// a directory (os error 20)": for failures whose path the user must see to
// mend them (an output folder that cannot be made or written into).
PgsError path_error(const std::filesystem::path& path, int code);

// Whether a replaced output reaches the disk before the command reports it
// (an fsync of the file, then of its folder after the rename). On by
// default; --no-sync turns it off for a run that would rather not wait.
void set_flush_to_disk(bool on);

class OutputFile {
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

  // The descriptor to write to, until it is taken or the output committed.
  int fd() const { return file_.get(); }
  // Hands the descriptor to a writer that closes it when done.
  int take_fd() { return file_.release(); }
  // True when the output is written in place (nothing to rename).
  bool in_place() const { return temp_.empty(); }

  // Completes an output opened with open(): closes it and, for a
  // replacement, renames the temporary file over the target.
  Result<void> commit();
  // Completes a pending output at `path`, by the rules of open(): renamed
  // over a regular or missing target, copied into one written in place.
  Result<void> commit_to(const std::string& path);

  // The size of the committed file; 0 where the file system has none to
  // tell (a FIFO, a pipe on standard output).
  std::uint64_t size() const { return size_; }

 private:
  friend class CommitGroup;
  OutputFile() = default;
  void discard();

  UniqueFd file_;
  std::filesystem::path temp_;    // empty when written in place
  std::filesystem::path target_;  // the resolved target; empty for pending
  TempRegistration registration_;
  std::uint64_t size_ = 0;
};

// Several outputs committed as one, complete or absent together (an
// export's images and index). Each commit keeps the file it replaces, as a
// hard link under a temporary name beside it, until complete() is called.
// A group destroyed before that, or ended by an interrupting signal
// (temp_cleanup.hpp), puts every replaced file back and removes every file
// it created, so a failure part way through leaves the folder as it was.
class CommitGroup {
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
  struct Undo {
    std::filesystem::path target;
    std::filesystem::path kept;  // empty when nothing was replaced
    TempRegistration registration;
  };
  std::vector<Undo> undo_;
  // Read by the signal handler, so never freed.
  std::atomic<bool>* complete_;
};

}  // namespace capsift::cli
