// Running a few jobs on threads of the budget (capsift/threads.hpp) while
// the calling thread does its own part: the one way the container readers
// go parallel (Matroska's cue shares, a transport stream's byte ranges).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/threads.hpp"

namespace capsift::lib {

// What a job that throws fails with, in the terms of the container read.
using PanicError = PgsError (*)();

// Runs job(i) for every i below `count` on up to `helpers` threads started
// for the call, while the calling thread runs `meanwhile()` (which returns
// Result<void>) and then takes the jobs no helper has taken (all of them
// where no thread can be started); every thread is joined before it
// returns. The results come back in index order, or the failure of
// `meanwhile`, or else of the lowest index that failed; a job that throws
// fails as `panicked()`.
template <class T, class Job, class Meanwhile>
Result<std::vector<T>> run_on_workers(std::size_t count, std::size_t helpers, const Job& job,
                                      const Meanwhile& meanwhile, PanicError panicked) {
  std::vector<std::optional<Result<T>>> slots(count);
  std::atomic<std::size_t> next{0};
  const auto drain = [&]() noexcept {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      try {
        slots[i].emplace(job(i));
      } catch (...) {
        slots[i].reset();
      }
    }
  };
  Result<void> own;
  {
    ThreadGroup group(static_cast<unsigned>(std::min(helpers, count)), [&](unsigned) { drain(); });
    own = meanwhile();
    drain();
  }  // every helper is joined here
  if (!own) return fail(std::move(own.error()));
  std::vector<T> results;
  results.reserve(count);
  for (auto& slot : slots) {
    if (!slot) return fail(panicked());
    if (!*slot) return fail(std::move(slot->error()));
    results.push_back(std::move(**slot));
  }
  return results;
}

template <class T, class Job>
Result<std::vector<T>> run_on_workers(std::size_t count, std::size_t helpers, const Job& job,
                                      PanicError panicked) {
  return run_on_workers<T>(
      count, helpers, job, [] { return Result<void>{}; }, panicked);
}

}  // namespace capsift::lib
