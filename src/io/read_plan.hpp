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

// What one more read request costs, as the bytes that would pass the link
// in the same time. One request after another, a request costs a round
// trip: latency x bandwidth, 55 KB on a gigabit share (0.5 ms, 110 MB/s).
// But the reads of a plan are in flight together (io/fetch.hpp), so a
// further request costs about a round trip divided by the queue depth
// (under 2 KB there) plus the work of the request itself on client and
// server (on a FUSE share of a 2-core machine, about 50 us a request, or
// 5 KB): merging 64 KiB gaps doubled the bytes a cue-indexed film fetched
// over the share and made the extraction no faster. A page's worth.
inline constexpr std::uint64_t kRequestCostBytes = 4096;

// The gap worth reading through rather than making another request: needs
// in neighbouring pages are one read, anything further is its own.
inline constexpr std::uint64_t kMergeGap = kRequestCostBytes;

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
