// Parallel collection: how cue points are shared out, how worker results
// and failures come back, and the decision on hand-built files.
#include "mkv/parallel.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "capsift/extractor.hpp"
#include "capsift/limits.hpp"
#include "mkv/metadata.hpp"
#include "mkv/stream.hpp"
#include "support/temp_file.hpp"
#include "synth/mkv.hpp"
#include "synth/zlib.hpp"

namespace capsift::mkv {
namespace {

namespace tm = synth::mkv;

std::vector<PgsCuePoint> cues_in_clusters(std::size_t clusters, std::size_t per_cluster) {
  std::vector<PgsCuePoint> cues;
  // Listed last Cluster first, to show that shares follow file position.
  for (std::size_t c = clusters; c-- > 0;) {
    for (std::size_t i = 0; i < per_cluster; ++i) cues.push_back({0, 3, 1000 * c, 10 * i});
  }
  return cues;
}

TEST(Partition, WholeClustersInConsecutiveShares) {
  struct Case {
    std::size_t clusters, per_cluster, workers;
    std::vector<std::size_t> sizes;
  };
  for (const Case& c : {Case{10, 5, 4, {15, 15, 15, 5}}, Case{32, 1, 4, {8, 8, 8, 8}},
                        Case{1, 40, 8, {40}}, Case{3, 1, 8, {1, 1, 1}}}) {
    const auto shares =
        partition_cue_points(cues_in_clusters(c.clusters, c.per_cluster), c.workers);
    std::vector<std::size_t> sizes;
    std::uint64_t last = 0;
    for (const auto& share : shares) {
      sizes.push_back(share.size());
      for (const auto& p : share) {
        EXPECT_GE(p.cluster_position, last);
        last = p.cluster_position;
      }
    }
    EXPECT_EQ(sizes, c.sizes) << c.clusters << "x" << c.per_cluster;
  }
}

// 40 Clusters, one display set of track 3 and of track 4 in each, every
// block indexed.
std::vector<std::uint8_t> indexed_file(bool index_track_4) {
  tm::File f;
  f.tracks = {{3, 0x33, {}, {}, {}}, {4, 0x44, {}, {}, {}}};
  std::vector<tm::Cue> cues;
  for (std::uint64_t i = 0; i < 40; ++i) {
    const auto c = static_cast<std::uint8_t>(i);
    f.clusters.push_back(
        {1000 * i, {{4, 5, tm::bare_display_set(c)}, {3, 5, tm::bare_display_set(c)}}});
    cues.push_back({1000 * i + 5, 3, i, 1});
    if (index_track_4) cues.push_back({1000 * i + 5, 4, i, 0});
  }
  f.cues = cues;
  return tm::build(f);
}

TEST(CollectParallel, SameResultAsIterationAndOnlyWhenCovered) {
  for (const bool covered : {true, false}) {
    const auto file = memory_source(indexed_file(covered));
    auto iterated = Extractor::open(file);
    ASSERT_TRUE(iterated);
    std::map<std::uint32_t, std::vector<DisplaySet>> by_iteration;
    for (auto& item : *iterated) {
      ASSERT_TRUE(item);
      by_iteration[item->track_id].push_back(item->display_set);
    }
    // Handed over as views, in parallel where it applies, the same.
    auto viewed = Extractor::open(file);
    ASSERT_TRUE(viewed);
    std::map<std::uint32_t, std::vector<DisplaySet>> by_view;
    ASSERT_TRUE(std::move(*viewed).visit_views_by_track(
        [&](const PgsTrackInfo& track, const DisplaySetView& set) -> Result<void> {
          by_view[track.track_id].push_back(set.to_owned());
          return {};
        }));
    EXPECT_EQ(by_view, by_iteration);
    auto reader = io::SeekBufReader::with_capacity(io::kSmallBuffer, file);
    auto meta = prepare_mkv_metadata(reader);
    ASSERT_TRUE(meta);
    const MatroskaDemuxer state(std::move(reader), std::move(*meta), {}, MkvStrategy::Sequential);
    std::map<std::uint32_t, std::vector<DisplaySet>> by_track;
    auto parallel = state.try_visit_parallel(
        [&](const PgsTrackInfo& track, const DisplaySetView& set) -> Result<void> {
          by_track[track.track_id].push_back(set.to_owned());
          return {};
        });
    // A machine with one processing unit never takes the path.
    if (std::thread::hardware_concurrency() < 2) continue;
    ASSERT_EQ(parallel.has_value(), covered);
    if (!covered) continue;
    ASSERT_TRUE(*parallel);
    EXPECT_EQ(by_track, by_iteration);
    EXPECT_EQ(by_track[3].size(), 40u);
  }
}

using PerTrack = std::map<std::uint64_t, std::vector<DisplaySet>>;

// Every display set the streaming path hands over, per track number.
PerTrack streamed(const std::shared_ptr<const ByteSource>& source, std::size_t workers,
                  Storage storage) {
  auto reader = io::SeekBufReader::with_capacity(io::kSmallBuffer, source);
  auto meta = prepare_mkv_metadata(reader);
  EXPECT_TRUE(meta);
  PerTrack sets;
  auto r = stream_via_cues_parallel(
      source, *meta->cue_points, meta->track_numbers, meta->compression, meta->timestamp_scale,
      workers, storage, [&](std::uint64_t track, const DisplaySetView& set) -> Result<void> {
        sets[track].push_back(set.to_owned());
        return {};
      });
  EXPECT_TRUE(r) << r.error().to_string();
  return sets;
}

PerTrack collected(const std::shared_ptr<const ByteSource>& source) {
  const MkvMetadata meta = [&] {
    auto reader = io::SeekBufReader::with_capacity(io::kSmallBuffer, source);
    return *prepare_mkv_metadata(reader);
  }();
  auto sets = extract_via_cues_parallel(source, *meta.cue_points, meta.track_numbers,
                                        meta.compression, meta.timestamp_scale, 2);
  EXPECT_TRUE(sets);
  PerTrack out;
  for (auto& [track, list] : *sets) out[track] = list;
  return out;
}

// What reading front to back, one block after another, gives.
PerTrack iterated(const std::shared_ptr<const ByteSource>& source) {
  ExtractOptions options;
  options.strategy = MkvStrategy::Sequential;
  auto ex = Extractor::open(source, options);
  EXPECT_TRUE(ex);
  PerTrack sets;
  for (auto& item : *ex) {
    EXPECT_TRUE(item);
    if (item) sets[item->track_id].push_back(item->display_set);
  }
  return sets;
}

TEST(StreamParallel, RoundsGiveWhatOneCollectionGives) {
  // 700 Clusters of one block per track, every block indexed: one worker
  // reads 256 cue points a round, so the file takes six rounds, and rounds
  // end inside no Cluster. Then the same file with track 4's times going
  // back once in file order, across a round's end, and with Cluster-only
  // cue points: both are collected whole and give the same display sets as
  // well. Fetched ahead as for network storage, each round's reads are
  // sized by the blocks of the round before. Last, track 3's display sets
  // each split over two Clusters, the second in the next round at every
  // round's end: what a round leaves open is completed by the next.
  for (const int variant : {0, 1, 2, 3}) {
    tm::File f;
    f.tracks = {{3, 0x33, {}, {}, {}}, {4, 0x44, {}, {}, {}}};
    std::vector<tm::Cue> cues;
    for (std::uint64_t i = 0; i < 700; ++i) {
      const auto c = static_cast<std::uint8_t>(i);
      const std::int16_t late = variant == 1 && i == 384 ? -1000 : 5;
      tm::Bytes track_3 = tm::bare_display_set(c);
      if (variant == 3) {  // the PCS in odd Clusters, the END in even ones
        const auto pcs_end = track_3.begin() + 14;
        track_3 =
            i % 2 == 1 ? tm::Bytes(track_3.begin(), pcs_end) : tm::Bytes(pcs_end, track_3.end());
      }
      f.clusters.push_back({1000 * i, {{3, 5, track_3}, {4, late, tm::bare_display_set(c)}}});
      const std::optional<std::size_t> first = variant == 2 ? std::nullopt : std::optional(0u);
      const std::optional<std::size_t> second = variant == 2 ? std::nullopt : std::optional(1u);
      cues.push_back({1000 * i + 5, 3, i, first});
      cues.push_back({1000 * i + static_cast<std::uint64_t>(late), 4, i, second});
    }
    f.cues = cues;
    // Track 4's last display set lacks its END: it is kept all the same.
    f.clusters.back().blocks[1].data.resize(tm::bare_display_set().size() - 3);
    const auto file = memory_source(tm::build(f));
    const PerTrack want = collected(file);
    // Where file order is time order, that is what reading front to back
    // gives too.
    if (variant != 1) {
      EXPECT_EQ(want, iterated(file)) << variant;
    }
    ASSERT_EQ(want.at(3).size(), variant == 3 ? 350u : 700u);
    ASSERT_EQ(want.at(4).size(), 700u);
    EXPECT_EQ(want.at(4).back().segments.size(), 1u);
    for (const std::size_t workers : {1u, 3u}) {
      for (const Storage storage : {Storage::Local, Storage::Remote}) {
        EXPECT_EQ(streamed(file, workers, storage), want)
            << variant << " with " << workers << " on " << static_cast<int>(storage);
      }
    }
  }
}

// A display set of `objects` object segments of 65,535 zero bytes each,
// bare: a PCS, the objects, an END.
tm::Bytes display_set_of_objects(std::size_t objects) {
  const tm::Bytes pcs_end = tm::bare_display_set();
  tm::Bytes set(pcs_end.begin(), pcs_end.end() - 3);
  for (std::size_t i = 0; i < objects; ++i) {
    set.insert(set.end(), {0x15, 0xFF, 0xFF});
    set.resize(set.size() + kMaxSegmentPayloadSize, 0);
  }
  set.insert(set.end(), pcs_end.end() - 3, pcs_end.end());
  return set;
}

// A megabyte of cue-indexed zlib blocks that each inflate to 32.8 MB, far
// past what one display set may hold, then one small display set. Every
// read path drops the large blocks (each inflated no further than the
// display set limit, rather than held whole, a gigabyte in all) and hands
// over the small set alone.
TEST(StreamParallel, BlocksLargerThanADisplaySetAreDropped) {
  const tm::Bytes large = synth::zlib_of(display_set_of_objects(500), 9);
  tm::File f;
  f.tracks = {{3, 0x33, 0, {}, {}}};
  std::vector<tm::Cue> cues;
  for (std::uint64_t i = 0; i <= 32; ++i) {
    f.clusters.push_back(
        {1000 * i, {{3, 0, i < 32 ? large : synth::zlib_of(tm::bare_display_set(7))}}});
    cues.push_back({1000 * i, 3, i, 0});
  }
  f.cues = cues;
  const tm::Bytes bytes = tm::build(f);
  ASSERT_LT(bytes.size(), 1'100'000u);
  const auto file = memory_source(bytes);
  PerTrack got = iterated(file);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[3].size(), 1u);
  EXPECT_EQ(got[3][0].pts, 32'000u * 90);
  EXPECT_EQ(collected(file), got);
  for (const Storage storage : {Storage::Local, Storage::Remote}) {
    EXPECT_EQ(streamed(file, 2, storage), got) << static_cast<int>(storage);
  }
}

}  // namespace
}  // namespace capsift::mkv
