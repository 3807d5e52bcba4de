/*
 * Tests parse_cues_for_tracks on hand-built Cues elements: which CueTrackPositions become
 * PgsCuePoints, how each cluster position is made absolute, the entry limit and the error text for
 * malformed input. Each case is assembled with the synth EBML helpers and parsed from offset 7,
 * behind seven filler bytes.
 */
#include "mkv/cues.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebml/ids.hpp"
#include "support/bytes_reader.hpp"
#include "synth/ebml.hpp"

namespace capsift::mkv {
namespace {

namespace b = synth::ebml;
namespace ids = ebml::id;
using b::Bytes;
using test::BytesReader;

// Added to every CueClusterPosition: 1000 comes back as 1052, 10 as 62, and a missing position as
// 52 itself.
constexpr std::uint64_t kDataStart = 52;
// Only positions for tracks 3 and 4 are kept; track 1 plays the video track and must be dropped.
const std::vector<std::uint64_t> kPgsTracks = {3, 4};

// A missing cluster or relative value leaves its child out, so the parser's defaults are tested;
// the CueDuration after them checks that an unrelated child is passed over.
Bytes positions(std::uint64_t track, std::optional<std::uint64_t> cluster,
                std::optional<std::uint64_t> relative) {
  Bytes children = b::uint(ids::kCueTrack, track);
  if (cluster) {
    const Bytes e = b::uint(ids::kCueClusterPosition, *cluster);
    children.insert(children.end(), e.begin(), e.end());
  }
  if (relative) {
    const Bytes e = b::uint(ids::kCueRelativePosition, *relative);
    children.insert(children.end(), e.begin(), e.end());
  }
  const Bytes duration = b::uint(0xB2, 100);  // CueDuration: skipped
  children.insert(children.end(), duration.begin(), duration.end());
  return b::binary(ids::kCueTrackPositions, children);
}

Bytes point(std::initializer_list<Bytes> children) {
  return b::element(ids::kCuePoint, children);
}

// The Cues element sits at offset 7, with another element after it.
Result<std::vector<PgsCuePoint>> cues_of(const std::vector<Bytes>& points) {
  Bytes body;
  for (const Bytes& p : points) body.insert(body.end(), p.begin(), p.end());
  BytesReader r(b::concat({Bytes(7, 0xEC), b::binary(ids::kCues, body), b::uint(0xEC, 1)}));
  return parse_cues_for_tracks(*r, 7, kDataStart, kPgsTracks);
}

// The expected point; `cluster` is already absolute, with kDataStart added.
PgsCuePoint cue(std::uint64_t time, std::uint64_t track, std::uint64_t cluster,
                std::optional<std::uint64_t> relative) {
  PgsCuePoint p;
  p.time = time;
  p.track_number = track;
  p.cluster_position = cluster;
  p.relative_position = relative;
  return p;
}

TEST(ParseCuesForTracks, Entries) {
  struct Case {
    const char* what;
    std::vector<Bytes> points;
    std::vector<PgsCuePoint> expected;
  };
  // A missing CueTime gives time 0, so the "no CueTime" case expects cluster 9 + 52 = 61. Points
  // come out in file order, with duplicates kept.
  const std::vector<Case> cases = {
      {"video and PGS in one CuePoint",
       {point({b::uint(ids::kCueTime, 5000), positions(1, 0, 10), positions(3, 1000, 24)})},
       {cue(5000, 3, 1052, 24)}},
      {"CueTime after the positions",
       {point(
           {positions(3, 1000, 24), positions(4, 2000, std::nullopt), b::uint(ids::kCueTime, 77)})},
       {cue(77, 3, 1052, 24), cue(77, 4, 2052, std::nullopt)}},
      {"no CueClusterPosition",
       {point({b::uint(ids::kCueTime, 1), positions(4, std::nullopt, 5)})},
       {cue(1, 4, kDataStart, 5)}},
      {"no CueTime", {point({positions(4, 9, std::nullopt)})}, {cue(0, 4, 61, std::nullopt)}},
      {"only video indexed", {point({b::uint(ids::kCueTime, 0), positions(1, 0, 0)})}, {}},
      {"file order kept, nothing sorted or merged",
       {point({b::uint(ids::kCueTime, 900), positions(4, 10, 1)}),
        point({b::uint(ids::kCueTime, 100), positions(3, 10, 1)}),
        point({b::uint(ids::kCueTime, 100), positions(3, 10, 1)})},
       {cue(900, 4, 62, 1), cue(100, 3, 62, 1), cue(100, 3, 62, 1)}},
  };
  for (const auto& c : cases) {
    auto cues = cues_of(c.points);
    ASSERT_TRUE(cues) << c.what << ": " << cues.error().to_string();
    EXPECT_EQ(*cues, c.expected) << c.what;
  }
}

TEST(ParseCuesForTracks, EmptyCues) {
  auto cues = cues_of({});
  ASSERT_TRUE(cues);
  EXPECT_TRUE(cues->empty());
}

TEST(ParseCuesForTracks, IndexLargerThanTheLimitIsNotUsed) {
  // CuePoints and CueTrackPositions count alike: kMaxCueEntries / 2 points
  // of one position each is exactly the limit and is read in full; one more
  // CuePoint, even an empty one, makes the whole index unusable.
  std::vector<Bytes> points;
  // Each point has one CueTrackPositions, so kMaxCueEntries / 2 points count as exactly
  // kMaxCueEntries entries.
  for (std::size_t i = 0; i < kMaxCueEntries / 2; ++i) {
    points.push_back(point({b::uint(ids::kCueTime, i), positions(3, 10, 1)}));
  }
  auto at_limit = cues_of(points);
  ASSERT_TRUE(at_limit);
  ASSERT_EQ(at_limit->size(), kMaxCueEntries / 2);
  // The last point was built with i = kMaxCueEntries / 2 - 1 and cluster 10, which reads back as
  // 62.
  EXPECT_EQ(at_limit->back(), cue(kMaxCueEntries / 2 - 1, 3, 62, 1));

  // One more entry is past the limit; the parse still succeeds but returns no points, so the index
  // goes unused instead of failing.
  points.push_back(point({b::uint(ids::kCueTime, 0)}));
  auto past = cues_of(points);
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->empty());
}

TEST(ParseCuesForTracks, Errors) {
  struct Case {
    const char* what;
    Bytes cues;
    std::string error;
  };
  // In the two cut cases the sizes claim more bytes than follow. A CuePoint of 30 bytes holds only
  // a CueTime, so reading the next child header fails as a bad VINT. A CueTime that claims 4 bytes
  // but has 1 fails in the read itself.
  const std::vector<Case> cases = {
      {"not Cues", b::element(ids::kTags, {}), "invalid MKV: expected Cues element"},
      {"CueTime wider than 8 bytes",
       b::element(ids::kCues, {point({b::binary(ids::kCueTime, Bytes(9, 0))})}),
       "invalid MKV: unsigned integer element 0xB3 is wider than 8 bytes"},
      {"CueRelativePosition wider than 8 bytes",
       b::element(ids::kCues,
                  {point({b::element(ids::kCueTrackPositions,
                                     {b::binary(ids::kCueRelativePosition, Bytes(12, 0))})})}),
       "invalid MKV: unsigned integer element 0xF0 is wider than 8 bytes"},
      {"cut inside a CuePoint",
       b::concat({b::id(ids::kCues), b::size(40), b::id(ids::kCuePoint), b::size(30),
                  b::uint(ids::kCueTime, 1)}),
       "malformed EBML VINT"},
      {"cut inside a value",
       b::concat({b::id(ids::kCues), b::size(10), b::id(ids::kCuePoint), b::size(8),
                  b::id(ids::kCueTime), b::size(4), Bytes{1}}),
       "I/O error: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    // The same seven-byte lead as cues_of, so offset 7 is where each case's element starts.
    BytesReader r(b::concat({Bytes(7, 0xEC), c.cues}));
    auto cues = parse_cues_for_tracks(*r, 7, kDataStart, kPgsTracks);
    ASSERT_FALSE(cues) << c.what;
    EXPECT_EQ(cues.error().to_string(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace capsift::mkv
