// How far an extraction has come, for a progress display.
//
// Extractor::progress() hands out a view of it that stays valid after the
// Extractor is moved or gone; the Extractor updates it as display sets are
// handed out, and any thread may read it at any time (a terminal's progress
// line, a media server's task list).
#pragma once

#include <atomic>
#include <cstdint>

namespace capsift {

class Progress {
 public:
  // The share of the work done, from 0 to 1. Where the time span being read
  // is known (an end time, or a Matroska Duration), it is the share of the
  // span up to the last display set handed out; otherwise the share of the
  // file's bytes read so far. 1 once the extraction has ended.
  double fraction() const { return fraction_.load(std::memory_order_relaxed); }
  // Display sets handed out so far.
  std::uint64_t display_sets() const { return display_sets_.load(std::memory_order_relaxed); }
  // The size of the input file in bytes (0 when unknown).
  std::uint64_t file_size() const { return file_size_.load(std::memory_order_relaxed); }

  // For the Extractor.
  void set_file_size(std::uint64_t size) { file_size_.store(size, std::memory_order_relaxed); }
  void step(double fraction) {
    fraction_.store(fraction, std::memory_order_relaxed);
    display_sets_.fetch_add(1, std::memory_order_relaxed);
  }
  void finish() { fraction_.store(1.0, std::memory_order_relaxed); }

 private:
  std::atomic<double> fraction_{0.0};
  std::atomic<std::uint64_t> display_sets_{0};
  std::atomic<std::uint64_t> file_size_{0};
};

}  // namespace capsift
