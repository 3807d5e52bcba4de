// Temporary files that an interrupting signal removes.
//
// An output that replaces a regular file is written to a temporary file
// beside it and renamed over it once complete. If SIGINT, SIGTERM or SIGHUP
// ends the run first, the handler installed here unlinks every temporary
// file still registered and ends the process by the same signal, so the
// parent sees status 128 + signal (130, 143, 129) and a shell script stops
// as it would for any program interrupted by the user.
//
// The handler may run on any thread at any moment, so it only reads an
// append-only list of published paths and calls unlink(), sigaction(),
// sigprocmask() and raise(), all async-signal-safe. A path is registered
// before its file is created and withdrawn after the file was renamed or
// removed, so no temporary file exists unregistered.
#pragma once

namespace capsift::cli {

// Installs the handler for SIGINT, SIGTERM and SIGHUP, except for a signal
// that is ignored at start (nohup, background jobs): it stays ignored.
void install_temp_cleanup();

// One registered path. Registration copies the path into memory that is
// never freed or reused, as the handler may still be reading it.
class TempRegistration {
 public:
  TempRegistration() = default;
  explicit TempRegistration(const char* path);
  TempRegistration(TempRegistration&& other) noexcept;
  TempRegistration& operator=(TempRegistration&& other) noexcept;
  TempRegistration(const TempRegistration&) = delete;
  TempRegistration& operator=(const TempRegistration&) = delete;
  // Withdraws the path: the handler no longer removes it.
  ~TempRegistration();

 private:
  struct Entry* entry_ = nullptr;
};

}  // namespace capsift::cli
