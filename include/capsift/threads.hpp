// The thread budget: how many threads a piece of work may use, and the one
// way the library and the tools start them.
//
// Every parallel part of capsift (a Matroska file's rounds of blocks, a
// transport stream's byte ranges, the reads of a cue index, the OCR
// engines, several files at once) takes its threads from a budget given by
// its caller, so a program that runs several extractions at once can give
// each a share of the machine: ExtractOptions::threads, the OCR options'
// workers, the tools' -j. A budget of 0 means one thread per core.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "capsift/export.hpp"

namespace capsift {

// The number of threads a budget of `threads` stands for: `threads` itself,
// or for 0 the machine's cores (1 where the count is unknown).
CAPSIFT_API unsigned thread_count(unsigned threads);

// Threads started together, each running body(i) for its index i, and
// joined together when the group is destroyed or join() is called. A thread
// the system refuses to start is left out: started() says how many run, and
// a caller whose work must be done whatever the count runs what remains on
// its own thread.
class CAPSIFT_API ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(unsigned count, std::function<void(unsigned)> body);
  ThreadGroup(ThreadGroup&&) noexcept = default;
  ThreadGroup& operator=(ThreadGroup&&) noexcept = default;
  ~ThreadGroup() { join(); }

  unsigned started() const { return static_cast<unsigned>(threads_.size()); }
  // Waits for every thread to return.
  void join();

 private:
  std::vector<std::jthread> threads_;
};

// Runs job(i) for every i below `count` on up to `threads` threads (a
// budget as above) and returns once all have run. The calling thread is one
// of them, so the jobs run even where no thread can be started. Jobs are
// taken in index order; `job` must not throw.
CAPSIFT_API void parallel_for(std::size_t count, unsigned threads,
                              const std::function<void(std::size_t)>& job);

}  // namespace capsift
