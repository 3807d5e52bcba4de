/*
 * Runs work on groups of threads: thread_count picks a count, ThreadGroup starts that many
 * workers, and parallel_for shares indexes among them and the calling thread.
 */
#include "capsift/threads.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <utility>

namespace capsift {

unsigned thread_count(unsigned threads) {
  if (threads != 0) return threads;
  // hardware_concurrency may report 0, so at least one thread is used.
  return std::max(1u, std::thread::hardware_concurrency());
}

ThreadGroup::ThreadGroup(unsigned count, std::function<void(unsigned)> body) {
  // Shared by the threads, so the group can move while they run.
  const auto shared = std::make_shared<const std::function<void(unsigned)>>(std::move(body));
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    try {
      threads_.emplace_back([shared, i] { (*shared)(i); });
    } catch (const std::system_error&) {
      // A thread that cannot be started ends the loop; the group runs with those already started.
      break;
    }
  }
}

void ThreadGroup::join() {
  for (std::jthread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void parallel_for(std::size_t count, unsigned threads,
                  const std::function<void(std::size_t)>& job) {
  if (count == 0) return;
  std::atomic<std::size_t> next{0};
  const auto drain = [&] {
    // fetch_add hands each index out once, and each thread stops at the first index past count.
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) job(i);
  };
  // The calling thread also drains, so one fewer helper is started. Example: 3 jobs and 8 threads
  // give 2 helpers plus the caller.
  const std::size_t helpers = std::min<std::size_t>(thread_count(threads), count) - 1;
  ThreadGroup group(static_cast<unsigned>(helpers), [&](unsigned) { drain(); });
  drain();
  group.join();
}

}  // namespace capsift
