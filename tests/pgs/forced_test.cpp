// The forced-only stream of a track: what shows forced objects, made whole,
// and the display sets that clear them.
#include "capsift/forced.hpp"

#include <gtest/gtest.h>

#include "capsift/builder.hpp"
#include "capsift/decode.hpp"
#include "synth/forced.hpp"

namespace capsift {
namespace {

// What a decoder shows of one output display set: its time, whether it
// stands alone (an Epoch Start), and the objects it shows with the ids of
// the objects and the palette version it carries.
struct Seen {
  double ms;
  CompositionState state;
  std::vector<std::uint16_t> shown;
  std::vector<std::uint16_t> defined;
  std::optional<std::uint8_t> palette_version;

  friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> seen(const std::vector<DisplaySet>& sets) {
  std::vector<Seen> out;
  for (const DisplaySet& set : sets) {
    const DecodedDisplaySet d = decode(set);
    Seen s{set.pts_ms, d.composition->composition_state, {}, {}, std::nullopt};
    for (const CompositionObject& o : d.composition->objects) {
      s.shown.push_back(o.object_id);
      EXPECT_TRUE(o.forced);
    }
    for (const DecodedObject& o : d.objects) {
      s.defined.push_back(o.id);
      EXPECT_TRUE(o.decoded);
      EXPECT_EQ(o.pixels, synth::forced_test_bitmap(o.id).pixels);
    }
    for (const PgsSegment& segment : set.segments) {
      if (const auto pds = segment.parse_pds()) s.palette_version = pds->version;
    }
    EXPECT_EQ(set.segments.back().segment_type, SegmentType::End);
    out.push_back(std::move(s));
  }
  return out;
}

TEST(ForcedFilter, KeepsForcedObjectsMadeWholeAndClearsAfterThem) {
  using enum CompositionState;
  const std::vector<DisplaySet> input = synth::forced_test_track();
  ForcedFilter filter;
  std::vector<DisplaySet> out;
  for (const DisplaySet& set : input) filter.push(set, out);
  const std::vector<Seen> expected = {
      {3000, EpochStart, {2}, {2}, 0},      {4000, EpochStart, {2}, {2}, 1},
      {5000, Normal, {}, {}, std::nullopt}, {6000, EpochStart, {3}, {3}, 0},
      {7000, EpochStart, {3}, {3}, 0},      {8000, Normal, {}, {}, std::nullopt},
  };
  EXPECT_EQ(seen(out), expected);
  EXPECT_EQ(out[3], input[5]);  // passed on byte for byte
  EXPECT_TRUE(shows_forced(input[2]));
  EXPECT_FALSE(shows_forced(input[0]));
  EXPECT_FALSE(shows_forced(out[2]));
}

TEST(ForcedFilter, ObjectsOfAnEarlierEpochAreForgotten) {
  using enum CompositionState;
  ForcedFilter filter;
  std::vector<DisplaySet> out;
  filter.push(synth::forced_test_set(1, EpochStart, {{1, false}}, {1}, 0), out);
  // A new epoch that shows object 1 without defining it: a decoder has no
  // object 1 here, so none is carried over from the old epoch.
  filter.push(synth::forced_test_set(2, EpochStart, {{1, true}}, {}, 0), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(seen(out).front().defined.empty());
}

}  // namespace
}  // namespace capsift
