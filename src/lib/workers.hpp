// Running a few jobs on threads of their own, joined before the call
// returns: the one way the container readers go parallel (Matroska's cue
// shares, a transport stream's byte ranges).
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "capsift/error.hpp"

namespace capsift::lib {

// What a job that throws fails with, in the terms of the container read.
using PanicError = PgsError (*)();

// Runs job(i) for every i below `count`, each on its own std::jthread (or on
// the calling thread if one cannot be started), and joins them all before
// returning. Meanwhile the calling thread runs `meanwhile()`, which returns
// Result<void>. The results come back in index order, or the failure of
// `meanwhile`, or else of the lowest index that failed; a job that throws
// fails as `panicked()`.
template <class T, class Job, class Meanwhile>
Result<std::vector<T>> run_on_workers(std::size_t count, const Job& job, const Meanwhile& meanwhile,
                                      PanicError panicked) {
  std::vector<std::optional<Result<T>>> slots(count);
  const auto work = [&](std::size_t i) noexcept {
    try {
      slots[i].emplace(job(i));
    } catch (...) {
      slots[i].reset();
    }
  };
  Result<void> own;
  {
    std::vector<std::jthread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      try {
        threads.emplace_back(work, i);
      } catch (const std::system_error&) {
        work(i);
      }
    }
    own = meanwhile();
  }  // every worker is joined here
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
Result<std::vector<T>> run_on_workers(std::size_t count, const Job& job, PanicError panicked) {
  return run_on_workers<T>(
      count, job, [] { return Result<void>{}; }, panicked);
}

}  // namespace capsift::lib
