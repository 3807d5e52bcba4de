// The read plan: which needs become one read and which stay apart.
#include "io/read_plan.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace capsift::io {
namespace {

TEST(ReadPlan, WidensSortsMergesAndSplits) {
  struct Case {
    const char* what;
    std::vector<ByteRange> needs;
    PlanRules rules;
    std::vector<ByteRange> reads;
  };
  // PlanRules is given positionally as alignment, largest gap read through, and largest single
  // read.
  const PlanRules bytes{1, 100, 1000};  // no widening: the gap rule alone
  // The aligned split, traced: the needs widen to pages [0, 4096) and [12288, 16384), whose gap of
  // 8192 is within max_gap, so they merge into [0, 16384), which max_read then cuts into two reads
  // of 8192.
  const Case cases[] = {
      {"nothing", {}, {}, {}},
      {"empty needs are dropped", {{50, 0}, {70, 0}}, bytes, {}},
      {"one need widened to its pages", {{5000, 10}}, {}, {{4096, 4096}}},
      {"a need across a page boundary takes both pages", {{4090, 10}}, {}, {{0, 8192}}},
      {"needs within one page are one read", {{100, 10}, {3000, 50}}, {}, {{0, 4096}}},
      {"sorted by offset", {{900, 10}, {0, 10}}, {1, 0, 1000}, {{0, 10}, {900, 10}}},
      {"overlapping needs merge", {{0, 50}, {20, 50}}, {1, 0, 1000}, {{0, 70}}},
      {"touching needs merge", {{0, 50}, {50, 50}}, {1, 0, 1000}, {{0, 100}}},
      {"a contained need changes nothing", {{0, 100}, {10, 5}}, {1, 0, 1000}, {{0, 100}}},
      {"a gap of exactly max_gap is read through", {{0, 10}, {110, 10}}, bytes, {{0, 120}}},
      {"a gap one byte wider is a second read", {{0, 10}, {111, 10}}, bytes, {{0, 10}, {111, 10}}},
      {"a chain of small gaps is one read",
       {{0, 10}, {100, 10}, {200, 10}, {300, 10}},
       bytes,
       {{0, 310}}},
      {"a long run is split at max_read",
       {{0, 2500}},
       bytes,
       {{0, 1000}, {1000, 1000}, {2000, 500}}},
      {"split pieces stay page-aligned",
       {{0, 10}, {3 * 4096 + 1, 10}},
       {4096, 2 * 4096, 2 * 4096},
       {{0, 2 * 4096}, {2 * 4096, 2 * 4096}}},
      {"the default gap merges needs a gap apart",
       {{0, 4096}, {4096 + kMergeGap, 4096}},
       {},
       {{0, 2 * 4096 + kMergeGap}}},
      {"and not a gap and a page apart",
       {{0, 4096}, {2 * 4096 + kMergeGap, 4096}},
       {},
       {{0, 4096}, {2 * 4096 + kMergeGap, 4096}}},
      {"a need at the end of the offsets is cut there",
       {{UINT64_MAX - 10, 100}},
       bytes,
       {{UINT64_MAX - 10, 10}}},
  };
  // The text of each case is printed when its reads differ, naming the rule that broke.
  for (const Case& c : cases) {
    EXPECT_EQ(plan_reads(c.needs, c.rules), c.reads) << c.what;
  }
}

// Whatever the needs, the reads cover every one of them, in order and
// without overlap, and no read is longer than allowed.
TEST(ReadPlan, ReadsCoverEveryNeedDisjointly) {
  // A fixed-seed linear congruential generator makes the 500 needs the same on every run: offsets
  // below 50,000,000 and lengths below 300,000, zero included.
  std::vector<ByteRange> needs;
  std::uint64_t state = 12345;
  for (int i = 0; i < 500; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    needs.push_back({(state >> 20) % 50'000'000, (state >> 8) % 300'000});
  }
  // Default rules, byte alignment with no gap and 4096-byte reads, and 512-byte alignment with a 1
  // MiB gap and 64 KiB reads.
  for (const PlanRules& rules :
       {PlanRules{}, PlanRules{1, 0, 4096}, PlanRules{512, 1 << 20, 1 << 16}}) {
    const std::vector<ByteRange> reads = plan_reads(needs, rules);
    // Sorted and disjoint: each read ends at or before the next one starts.
    for (std::size_t i = 1; i < reads.size(); ++i) {
      EXPECT_LE(reads[i - 1].end(), reads[i].offset);
    }
    // A read may exceed max_read only up to one alignment unit, when that unit is the larger.
    for (const ByteRange& r : reads) EXPECT_LE(r.length, std::max(rules.max_read, rules.align));
    // Coverage is checked by moving a cursor past each read that holds it; as the reads are
    // sorted, one pass in order suffices, and a gap leaves the cursor short of the need's end.
    for (const ByteRange& n : needs) {
      if (n.length == 0) continue;
      std::uint64_t at = n.offset;
      for (const ByteRange& r : reads) {
        if (r.offset <= at && at < r.end()) at = r.end();
      }
      EXPECT_GE(at, n.end()) << n.offset << "+" << n.length;
    }
  }
}

}  // namespace
}  // namespace capsift::io
