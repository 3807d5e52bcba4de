#include "capsift/display_set.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

#include "capsift/limits.hpp"
#include "pgs/view_assembler.hpp"

namespace capsift {
namespace {

PgsSegment seg(SegmentType type, std::uint64_t pts = 0, std::vector<std::uint8_t> payload = {}) {
  return PgsSegment{std::move(payload), pts, 0, type};
}

PgsSegment pcs(std::uint64_t pts, std::uint8_t state, std::size_t size = 11) {
  std::vector<std::uint8_t> payload(size, 0);
  if (size > 7) payload[7] = state;
  return seg(SegmentType::Pcs, pts, std::move(payload));
}

// The assembler of owned segments and the one of views, behind one face:
// every rule holds for both.
struct OwnedAssembler {
  DisplaySetAssembler a;
  std::optional<DisplaySet> push(PgsSegment segment) { return a.push(std::move(segment)); }
  std::optional<DisplaySet> finish() { return a.finish(); }
};

struct ViewAssembler {
  pgs::ViewAssembler a;
  std::deque<PgsSegment> pushed;  // what the views point into
  std::optional<DisplaySet> push(PgsSegment segment) {
    pushed.push_back(std::move(segment));
    return owned(a.push(pushed.back()));
  }
  std::optional<DisplaySet> finish() { return owned(a.finish()); }
  static std::optional<DisplaySet> owned(const std::optional<DisplaySetView>& set) {
    if (!set) return std::nullopt;
    return set->to_owned();
  }
};

template <class T>
class Assembler : public testing::Test {};
using Assemblers = testing::Types<OwnedAssembler, ViewAssembler>;
TYPED_TEST_SUITE(Assembler, Assemblers);

TYPED_TEST(Assembler, CompletesASetAtEnd) {
  TypeParam a;
  EXPECT_FALSE(a.push(pcs(90000, 0x80)));
  EXPECT_FALSE(a.push(seg(SegmentType::Wds)));
  EXPECT_FALSE(a.push(seg(SegmentType::Pds)));
  EXPECT_FALSE(a.push(seg(SegmentType::Ods)));
  auto set = a.push(seg(SegmentType::End));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->segments.size(), 5u);
  EXPECT_EQ(set->segments.front().segment_type, SegmentType::Pcs);
  EXPECT_EQ(set->pts, 90000u);
  EXPECT_DOUBLE_EQ(set->pts_ms, 1000.0);
  EXPECT_EQ(set->composition_state, CompositionState::EpochStart);
  EXPECT_FALSE(a.push(seg(SegmentType::End)));  // a second END closes nothing

  a.push(pcs(45, 0x40));
  set = a.push(seg(SegmentType::End));
  ASSERT_TRUE(set);
  EXPECT_DOUBLE_EQ(set->pts_ms, 0.5);
  EXPECT_EQ(set->composition_state, CompositionState::AcquisitionPoint);
}

TYPED_TEST(Assembler, DropsWhatDoesNotFit) {
  TypeParam a;
  // Stray segments before any PCS go with the END that follows them.
  a.push(seg(SegmentType::Pds));
  a.push(seg(SegmentType::Ods));
  EXPECT_FALSE(a.push(seg(SegmentType::End)));
  a.push(pcs(1, 0));
  auto set = a.push(seg(SegmentType::End));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->segments.size(), 2u);

  // A new PCS discards the open set.
  a.push(pcs(1, 0));
  a.push(seg(SegmentType::Ods));
  a.push(pcs(2, 0));
  set = a.push(seg(SegmentType::End));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->segments.size(), 2u);
  EXPECT_EQ(set->pts, 2u);

  // Unreadable composition states open nothing.
  for (auto bad : {pcs(3, 0x20), pcs(3, 0xC0), pcs(3, 0, 7)}) {
    a.push(std::move(bad));
    EXPECT_FALSE(a.push(seg(SegmentType::End)));
  }
}

TYPED_TEST(Assembler, FinishHandsOnTheSetStillOpen) {
  TypeParam a;
  EXPECT_FALSE(a.finish());  // nothing pushed
  a.push(pcs(900, 0x80));
  a.push(seg(SegmentType::Wds));
  a.push(seg(SegmentType::Ods));
  auto set = a.finish();
  ASSERT_TRUE(set);
  ASSERT_EQ(set->segments.size(), 3u);
  EXPECT_EQ(set->segments.back().segment_type, SegmentType::Ods);
  EXPECT_EQ(set->pts, 900u);
  EXPECT_EQ(set->composition_state, CompositionState::EpochStart);
  EXPECT_FALSE(a.finish());  // handed on once

  // Closed sets, strays and unreadable compositions leave nothing open.
  a.push(pcs(1, 0));
  ASSERT_TRUE(a.push(seg(SegmentType::End)));
  a.push(seg(SegmentType::Ods));
  EXPECT_FALSE(a.finish());
  a.push(pcs(2, 0xC0));
  a.push(seg(SegmentType::Ods));
  EXPECT_FALSE(a.finish());
}

// A set of exactly kMaxDisplaySetSize bytes (headers and payloads before its
// END) is kept; one byte more and it is dropped, and the next set is whole.
TYPED_TEST(Assembler, SetsLargerThanTheLimitAreDropped) {
  for (const std::size_t extra : {0, 1}) {
    TypeParam a;
    a.push(pcs(1, 0x80));
    std::size_t held = kPgsHeaderSize + 11;
    while (held < kMaxDisplaySetSize + extra) {
      const std::size_t payload = std::min<std::size_t>(
          kMaxSegmentPayloadSize, kMaxDisplaySetSize + extra - held - kPgsHeaderSize);
      a.push(seg(SegmentType::Ods, 1, std::vector<std::uint8_t>(payload)));
      held += kPgsHeaderSize + payload;
    }
    EXPECT_EQ(a.push(seg(SegmentType::End)).has_value(), extra == 0) << extra;
    a.push(pcs(2, 0x80));
    auto next = a.push(seg(SegmentType::End));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->pts, 2u);
  }
}

// The views an assembler holds point into a reader's buffer; detach() lets
// the buffer go (freed here, so that a view left behind is a use after free
// under the sanitizers) and the display set still comes out whole.
TEST(ViewAssembler, DetachedSegmentsOutliveTheirBuffer) {
  pgs::ViewAssembler a;
  auto buffer = std::make_unique<std::vector<PgsSegment>>(std::vector<PgsSegment>{
      pcs(90, 0x80), seg(SegmentType::Wds, 90, {7}), seg(SegmentType::Ods, 90, {1, 2, 3})});
  for (const PgsSegment& segment : *buffer) EXPECT_FALSE(a.push(segment));
  a.detach();
  a.detach();  // what was copied once is copied again, safely
  buffer.reset();
  const PgsSegment end = seg(SegmentType::End, 90);
  const auto set = a.push(end);
  ASSERT_TRUE(set);
  const DisplaySet want{
      {pcs(90, 0x80), seg(SegmentType::Wds, 90, {7}), seg(SegmentType::Ods, 90, {1, 2, 3}), end},
      90,
      1.0,
      CompositionState::EpochStart};
  EXPECT_EQ(set->to_owned(), want);
}

}  // namespace
}  // namespace capsift
