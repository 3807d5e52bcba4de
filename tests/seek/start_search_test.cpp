#include "seek/start_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace capsift::seek {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// A file as the probe sees it: units (a segment header, a Cluster, a packet)
// at known offsets with their time stamps. A probe at an offset finds the
// first unit at or after it, within `window` bytes; units listed as
// unreadable fail the probe, an offset at or past `stop_from` stops it.
struct FakeFile {
  struct Unit {
    std::uint64_t offset;
    std::optional<std::uint64_t> time;  // nothing: the probe fails on it
  };
  std::vector<Unit> units;
  std::uint64_t window = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t stop_from = std::numeric_limits<std::uint64_t>::max();

  // Units every `step` bytes from 0 to `size`, with times from `time_of`.
  template <class F>
  static FakeFile evenly(std::uint64_t size, std::uint64_t step, F time_of) {
    FakeFile f;
    for (std::uint64_t at = 0; at < size; at += step) f.units.push_back({at, time_of(at)});
    return f;
  }
};

struct Outcome {
  std::optional<std::uint64_t> result;
  std::vector<std::uint64_t> probed;
};

// Drives the search as the containers do: a unit before `start` says
// reading may resume at the unit itself.
Outcome search(const FakeFile& file, const SearchBracket& bracket, std::uint64_t start) {
  Outcome run;
  run.result = start_offset(bracket, [&](std::uint64_t offset) {
    run.probed.push_back(offset);
    if (offset >= file.stop_from) return ProbeResult::stop();
    const auto unit = std::ranges::find_if(file.units, [&](const FakeFile::Unit& u) {
      return u.offset >= offset && u.offset - offset < file.window;
    });
    if (unit == file.units.end() || !unit->time || *unit->time >= start) {
      return ProbeResult::not_before();
    }
    return ProbeResult::before(unit->offset);
  });
  return run;
}

TEST(StartSearch, Bisections) {
  // 64 MiB with one unit per 64 KiB; a unit's time is its offset in KiB,
  // so the unit for time t lies at t KiB.
  const auto linear = FakeFile::evenly(64 * kMiB, 64 * 1024, [](std::uint64_t at) {
    return std::optional<std::uint64_t>(at / 1024);
  });
  // Times run backwards over the middle third (an edit, a spliced file):
  // probes there see late times and the search stays before them.
  const auto folded = FakeFile::evenly(64 * kMiB, 64 * 1024, [](std::uint64_t at) {
    const std::uint64_t kib = at / 1024;
    return std::optional<std::uint64_t>(kib > 20'000 && kib < 40'000 ? 60'000 - kib : kib);
  });
  auto unreadable = linear;
  for (auto& u : unreadable.units) {
    if (u.offset > 8 * kMiB && u.offset < 24 * kMiB) u.time.reset();
  }
  auto stops = linear;
  stops.stop_from = 16 * kMiB;

  const struct Case {
    std::string name;
    const FakeFile& file;
    SearchBracket bracket;
    std::uint64_t start;
    std::optional<std::uint64_t> result;
    std::size_t probes;
  } cases[] = {
      // The guess is right on: bisecting [0, 40 MiB] walks up to within a
      // resolution of the unit due at 40 MiB.
      {"monotone", linear, {.lo = 0, .hi = 40 * kMiB}, 40 * 1024, 38 * kMiB + 768 * 1024, 5},
      // Time 30 000 is first due at 30 000 KiB but times fall below it
      // again past 30 000 KiB: the search keeps to the early side, before
      // the fold, never past the start's first place.
      {"non-monotone", folded, {.lo = 0, .hi = 48 * kMiB}, 30'000, 19'968 * 1024, 5},
      {"probe failures count as not before",
       unreadable,
       {.lo = 0, .hi = 32 * kMiB},
       30 * 1024,
       8 * kMiB,
       5},
      {"a stop ends the search with what it had",
       stops,
       {.lo = 0, .hi = 64 * kMiB},
       60 * 1024,
       std::nullopt,
       1},
      {"a stop after a good probe keeps it",
       stops,
       {.lo = 0, .hi = 24 * kMiB},
       30 * 1024,
       12 * kMiB,
       2},
      // The guess itself is before the start: one probe.
      {"guess before the start",
       linear,
       {.lo = 0, .hi = 32 * kMiB, .guess = 30 * kMiB},
       31 * 1024,
       30 * kMiB,
       1},
      // The guess overshoots; the bisection finds the last unit before.
      {"guess overshoots",
       linear,
       {.lo = 0, .hi = 32 * kMiB, .guess = 32 * kMiB},
       20 * 1024,
       19 * kMiB,
       1 + 5},
      {"start before the first unit", linear, {.lo = 0, .hi = 40 * kMiB}, 0, std::nullopt, 5},
      {"start after the last unit", linear, {.lo = 0, .hi = 64 * kMiB}, 1'000'000, 63 * kMiB, 6},
      {"bracket narrower than a step",
       linear,
       {.lo = 0, .hi = kResolution - 1},
       1024,
       std::nullopt,
       0},
      {"bracket empty, guess not probed",
       linear,
       {.lo = 5 * kMiB, .hi = 5 * kMiB, .guess = 5 * kMiB},
       10,
       std::nullopt,
       0},
      {"lo is never probed and bounds the result",
       linear,
       {.lo = 10 * kMiB, .hi = 26 * kMiB},
       1024,
       std::nullopt,
       4},
      {"the probe budget",
       linear,
       {.lo = 0, .hi = 64 * kMiB, .resolution = 1, .max_probes = 3},
       60 * 1024,
       56 * kMiB,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = search(c.file, c.bracket, c.start);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.probed.size(), c.probes);
    for (std::size_t k = 0; k < run.probed.size(); ++k) {
      if (k == 0 && c.bracket.guess) {
        EXPECT_EQ(run.probed[k], *c.bracket.guess);
        continue;
      }
      EXPECT_GT(run.probed[k], c.bracket.lo);
      EXPECT_LT(run.probed[k], c.bracket.hi);
    }
  }
}

TEST(StartSearch, NearerAndNeverPastTheStartOverManyStarts) {
  // Whatever the start, a monotone file's result lies before the unit due
  // and within two resolutions of it: early enough, and close.
  const auto linear = FakeFile::evenly(
      256 * kMiB, 4096, [](std::uint64_t at) { return std::optional<std::uint64_t>(at / 4096); });
  for (std::uint64_t start = 1; start < 65'536; start += 997) {
    const std::uint64_t due = start * 4096;
    const std::uint64_t guess = interpolate(256 * kMiB, start, 65'536);
    const Outcome run = search(linear, {.lo = 0, .hi = guess}, start);
    const std::uint64_t at = run.result.value_or(0);
    EXPECT_LT(at, due) << start;
    EXPECT_LE(due - at, 2 * kResolution) << start;
    EXPECT_LE(run.probed.size(), static_cast<std::size_t>(kMaxProbes));
  }
}

TEST(StartSearch, Interpolation) {
  EXPECT_EQ(interpolate(1000, 1, 4), 250u);
  EXPECT_EQ(interpolate(1000, 0, 4), 0u);
  EXPECT_EQ(interpolate(1000, 8, 4), 2000u);  // past the end: the caller clamps
  EXPECT_EQ(interpolate(std::numeric_limits<std::uint64_t>::max(), 3, 1),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_u64(-1.0), 0u);
  EXPECT_EQ(saturating_u64(std::nan("")), 0u);
  EXPECT_EQ(saturating_u64(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(back_off(10, 3), 7u);
  EXPECT_EQ(back_off(3, 3), 0u);
  EXPECT_EQ(back_off(2, 3), 0u);
}

}  // namespace
}  // namespace capsift::seek
