// Planning many small reads of one file: which byte ranges to ask the
// storage for, so that a set of scattered needs costs few requests and few
// bytes.
//
// Every request to the storage pays a round trip (a disk's seek, a network
// share's latency) and then its bytes at the storage's bandwidth. Two needs
// close together are cheaper as one request that also reads the gap between
// them, as long as the gap takes less time to transfer than a round trip
// takes; a wider gap is cheaper as a second request, and the requests are
// issued together anyway (io/fetch.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace capsift::io {

// `length` bytes of a file from `offset`.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  std::uint64_t end() const { return offset + length; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The gap worth reading through rather than paying another round trip for:
// latency x bandwidth of the storage that is slowest per request. A gigabit
// share (about 0.5 ms, 110 MB/s) gives 55 KB; a disk's seek costs more and
// an SSD's far less, and 64 KiB is the usual size of a storage request, so a
// merged gap never costs more than one extra request would.
inline constexpr std::uint64_t kMergeGap = 64 * 1024;

// A page: the kernel reads a cached file in whole pages, so a need is widened
// to the pages it touches at no extra cost, and needs within one page become
// one read.
inline constexpr std::uint64_t kPlanAlign = 4096;

// The longest single read of a plan. A merged run longer than this is cut
// into reads of this size, which then travel side by side instead of one
// after another through a single request.
inline constexpr std::uint64_t kMaxPlannedRead = 1024 * 1024;

struct PlanRules {
  std::uint64_t align = kPlanAlign;  // a power of two, or 1
  std::uint64_t max_gap = kMergeGap;
  std::uint64_t max_read = kMaxPlannedRead;  // a multiple of align
};

// The reads that cover `needs`: each need widened to `align` boundaries,
// sorted by offset, overlapping or touching ones and ones at most `max_gap`
// apart merged, and merged runs cut into reads of at most `max_read` bytes.
// The reads come back in file order, disjoint. Empty needs are dropped; a
// need that would run past the largest offset is cut there.
std::vector<ByteRange> plan_reads(std::span<const ByteRange> needs, const PlanRules& rules = {});

}  // namespace capsift::io
