/*
 * Draws the progress line on standard error from a background thread that reads a shared Progress
 * every 100 ms, and formats the line's text. The constructor starts the thread only when the line
 * is not forced off, a Progress is given and standard error is a terminal. The destructor sets
 * `stop_` under the mutex, wakes the thread and joins it, and the thread erases the line if it
 * ever drew one.
 */
#include "output/progress_line.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "capsift/ticks.hpp"
#include "output/fd_out.hpp"

namespace capsift::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Both the redraw interval and the longest the thread sleeps between looks at `stop_`.
constexpr auto kRedraw = std::chrono::milliseconds(100);
// Work shorter than this shows no line unless asked to.
constexpr auto kLongWork = std::chrono::seconds(1);
// Moves to the start of the line and clears it (ECMA-48 EL).
constexpr std::string_view kErase = "\r\x1b[K";

// Rounds to the nearest second, then adds hours only when needed: 75.4 gives "1:15", 3725 gives
// "1:02:05".
std::string clock_text(double seconds) {
  const unsigned long long s = saturating_u64(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", s / 60, s % 60);
  }
  return text;
}

}  // namespace

std::string progress_text(double fraction, std::uint64_t display_sets, std::uint64_t file_size,
                          double seconds) {
  char text[96];
  std::snprintf(text, sizeof text, "%3.0f%%", fraction * 100.0);
  std::string line = text;
  // The rate waits for a tenth of a second and a known file size: 0.5 of a 100 MiB file after 10 s
  // gives " 5.0 MB/s".
  if (seconds >= 0.1 && file_size > 0) {
    const double rate = fraction * static_cast<double>(file_size) / 1'048'576.0 / seconds;
    std::snprintf(text, sizeof text, " %.1f MB/s", rate);
    line += text;
  }
  line += ' ';
  line += std::to_string(display_sets);
  line += " display sets";
  // Time left extrapolates the pace so far, `seconds*(1-fraction)/fraction`: 25% after 4 s gives
  // "0:12 left". Under 1% the estimate is skipped, which also keeps it from dividing by zero.
  if (fraction >= 0.01 && fraction < 1.0 && seconds >= 0.5) {
    line += ' ';
    line += clock_text(seconds * (1.0 - fraction) / fraction);
    line += " left";
  }
  return line;
}

ProgressLine::ProgressLine(std::shared_ptr<const Progress> progress, std::optional<bool> forced)
    : progress_(std::move(progress)) {
  // `forced == false` holds only for an optional that holds false; an absent value goes on.
  if (forced == false || !progress_ || ::isatty(2) != 1) return;
  const bool at_once = forced.value_or(false);
  try {
    thread_ = std::thread([this, at_once] { run(at_once); });
  } catch (const std::system_error&) {
    // No thread, no line: the work goes on without it.
  }
}

ProgressLine::~ProgressLine() {
  // No thread was started, so there is nothing to stop or join.
  if (!thread_.joinable()) return;
  {
    // Setting `stop_` under the mutex keeps the thread from missing it between testing the
    // predicate and going to sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ProgressLine::run(bool at_once) {
  const Clock::time_point start = Clock::now();
  bool shown = false;
  std::unique_lock lock(mutex_);
  for (;;) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (at_once || Clock::now() - start >= kLongWork) {
      const std::string line =
          std::string(kErase) + progress_text(progress_->fraction(), progress_->display_sets(),
                                              progress_->file_size(), seconds);
      (void)write_all(2, line);
      shown = true;
    }
    // True means `stop_` was set (woken or seen on timeout); false means 100 ms passed and the
    // line is redrawn.
    if (wake_.wait_for(lock, kRedraw, [this] { return stop_; })) break;
  }
  // Erases only a line it drew, so short work leaves standard error untouched.
  if (shown) (void)write_all(2, kErase);
}

}  // namespace capsift::cli
