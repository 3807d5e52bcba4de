// The worker helper: results in index order, the first failure by index,
// and a job that throws.
#include "lib/workers.hpp"

#include "mkv/parallel.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <thread>

namespace capsift::lib {
namespace {

PgsError panicked() {
  return PgsError::invalid_ts("worker thread panicked");
}

TEST(Workers, FirstFailureInIndexOrderAndPanics) {
  auto ok = run_on_workers<int>(
      3, 3, [](std::size_t i) -> Result<int> { return int(i) * 2; }, &panicked);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<int>{0, 2, 4}));

  // The second fails, the third throws: the second's error wins.
  auto failed = run_on_workers<int>(
      3, 3,
      [](std::size_t i) -> Result<int> {
        if (i == 2) throw std::runtime_error("boom");
        if (i == 1) return fail(PgsError::invalid_mkv("second"));
        return 0;
      },
      &panicked);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "second");

  // A throw is reported in the caller's terms.
  auto thrown = run_on_workers<int>(
      2, 2,
      [](std::size_t i) -> Result<int> {
        if (i == 0) throw std::bad_alloc();
        return 1;
      },
      &panicked);
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().to_string(), "invalid TS: worker thread panicked");
  auto mkv = run_on_workers<int>(
      1, 1, [](std::size_t) -> Result<int> { throw std::bad_alloc(); }, &mkv::worker_panicked);
  ASSERT_FALSE(mkv);
  EXPECT_EQ(mkv.error().to_string(), "invalid MKV: worker thread panicked");

  // The calling thread's own work runs while the jobs do; its failure wins.
  int seen = 0;
  auto own = run_on_workers<int>(
      2, 2, [](std::size_t) -> Result<int> { return 1; },
      [&]() -> Result<void> {
        ++seen;
        return fail(PgsError::invalid_ts("own"));
      },
      &panicked);
  ASSERT_FALSE(own);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(own.error().message(), "own");
}

TEST(Workers, WithoutHelpersTheCallingThreadRunsEveryJob) {
  const std::thread::id caller = std::this_thread::get_id();
  bool meanwhile_first = false;
  std::size_t ran = 0;
  auto own = run_on_workers<bool>(
      4, 0,
      [&](std::size_t i) -> Result<bool> {
        ++ran;
        return i == 3 && std::this_thread::get_id() == caller;
      },
      [&]() -> Result<void> {
        meanwhile_first = ran == 0;
        return {};
      },
      &panicked);
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, (std::vector<bool>{false, false, false, true}));
  EXPECT_TRUE(meanwhile_first);
  EXPECT_EQ(ran, 4u);
}

}  // namespace
}  // namespace capsift::lib
