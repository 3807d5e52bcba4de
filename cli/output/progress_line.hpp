// The progress line of a long extraction on a terminal.
//
// One line on standard error, redrawn in place at most ten times a second:
// the share done, the rate (the file's megabytes the share stands for, per
// second), the display sets found and the time left; erased when the work
// ends. Only ever on a terminal: on a pipe or a file standard error keeps
// exactly the command's own lines.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capsift/progress.hpp"

namespace capsift::cli {

// The text of the line for `fraction` done after `seconds`: e.g.
// " 42% 35.2 MB/s 812 display sets 0:12 left". The rate and the time left
// are left out until they mean something.
std::string progress_text(double fraction, std::uint64_t display_sets, std::uint64_t file_size,
                          double seconds);

class ProgressLine {
 public:
  // Watches `progress` while alive. `forced`: true shows the line from the
  // start, false never; absent shows it once the work has taken a second.
  // Nothing is shown unless standard error is a terminal.
  ProgressLine(std::shared_ptr<const Progress> progress, std::optional<bool> forced);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  void run(bool at_once);

  std::shared_ptr<const Progress> progress_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace capsift::cli
