// Temporary files that an interrupting signal removes.
//
// An output that replaces a regular file is written to a temporary file
// beside it and renamed over it once complete. If SIGINT, SIGTERM or SIGHUP
// ends the run first, the handler installed here unlinks every temporary
// file still registered and ends the process by the same signal, so the
// parent sees status 128 + signal (130, 143, 129) and a shell script stops
// as it would for any program interrupted by the user.
//
// An output of several files replaces them as a group (CommitGroup,
// capsift/output_file.hpp): until the group is complete, each target it replaced is
// registered with the old file's kept copy, which the handler renames back,
// and each target it created is removed. Once the group's flag says it is
// complete, the handler removes the kept copies instead. Entries are
// visited newest first, so the last replacement is undone first.
//
// The handler may run on any thread at any moment, so it only reads an
// append-only list of published paths and calls unlink(), rename(),
// sigaction(), sigprocmask() and raise(), all async-signal-safe. A path is
// registered before its file is created and withdrawn after the file was
// renamed or removed, so no temporary file exists unregistered.
#pragma once

#include <atomic>

namespace capsift::output {

// One registered path. Registration copies the path into memory that is
// never freed or reused, as the handler may still be reading it.
class TempRegistration {
 public:
  TempRegistration() = default;
  explicit TempRegistration(const char* path);
  // A target replaced as part of a group: while `*complete` is false the
  // handler renames `kept` (the old file, or nullptr where there was none)
  // back over `target`, or removes `target` where there was none; once it is
  // true it removes `kept`. `complete` must outlive every signal (it is
  // never freed).
  TempRegistration(const char* target, const char* kept, const std::atomic<bool>* complete);
  TempRegistration(TempRegistration&& other) noexcept;
  TempRegistration& operator=(TempRegistration&& other) noexcept;
  TempRegistration(const TempRegistration&) = delete;
  TempRegistration& operator=(const TempRegistration&) = delete;
  // Withdraws the path: the handler no longer removes it.
  ~TempRegistration();

 private:
  struct Entry* entry_ = nullptr;
};

}  // namespace capsift::output
