// The Matroska reading state on hand-built files: the choice between cue
// and cluster mode (a partial index must not lose a track), time ranges,
// unknown sizes, and blocks that do not decode.
#include "mkv/stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "ebml/ids.hpp"
#include "io/fault_source.hpp"
#include "lib/seek_start.hpp"
#include "mkv/demuxer.hpp"

#include "support/temp_file.hpp"
#include "synth/mkv.hpp"
#include "synth/zlib.hpp"

namespace capsift::mkv {
namespace {

namespace tm = synth::mkv;
using test::TempFile;

using Mode = MatroskaDemuxer::Mode;

// Tracks 3 and 4, a video track 1; one PGS display set per block, a Cluster
// per second of 1000 ticks, `n` Clusters.
tm::File two_tracks(std::size_t n) {
  tm::File f;
  f.tracks = {{3, 0x33, {}, {}, {}}, {4, 0x44, {}, {}, {}}};
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::uint8_t>(i);
    f.clusters.push_back({1000 * i,
                          {{1, 0, synth::ebml::Bytes(500, 0xEE)},
                           {3, 10, tm::bare_display_set(c)},
                           {1, 20, synth::ebml::Bytes(500, 0xEE)},
                           {4, 30, tm::bare_display_set(c)}}});
  }
  return f;
}

// Cue points for every PGS block of `tracks`, with relative positions.
std::vector<tm::Cue> cues_for(const tm::File& f, std::initializer_list<std::uint64_t> tracks) {
  std::vector<tm::Cue> cues;
  for (std::size_t c = 0; c < f.clusters.size(); ++c) {
    const auto& blocks = f.clusters[c].blocks;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (std::ranges::find(tracks, blocks[b].track) == tracks.end()) continue;
      cues.push_back({f.clusters[c].timestamp + static_cast<std::uint64_t>(blocks[b].relative_time),
                      blocks[b].track, c, b});
    }
  }
  return cues;
}

struct Outcome {
  Mode mode = Mode::NotStarted;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> sets;  // track, pts
  std::optional<PgsError> error;
  std::uint64_t bytes_read = 0;
};

Outcome run(std::shared_ptr<const ByteSource> source, MkvStrategy strategy,
            std::optional<double> start = {}, std::optional<double> end = {},
            std::optional<std::vector<std::uint32_t>> ids = {}) {
  auto reader = io::SeekBufReader::with_capacity(io::kSmallBuffer, std::move(source));
  auto meta = prepare_mkv_metadata(reader);
  EXPECT_TRUE(meta) << meta.error().to_string();
  std::optional<std::span<const std::uint32_t>> selection;
  if (ids) selection = *ids;
  MatroskaDemuxer state(std::move(reader), std::move(*meta), selection, strategy);
  state.set_time_range(start, end);
  if (start) lib::seek_start(kMatroskaDemuxer, state, *start);
  Outcome r;
  while (auto item = state.next_display_set()) {
    if (r.mode == Mode::NotStarted) r.mode = state.mode();
    if (!*item) {
      r.error = item->error();
      break;
    }
    r.sets.emplace_back((*item)->track_id, (*item)->display_set.pts);
  }
  r.bytes_read = state.bytes_read();
  return r;
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> all_sets(std::size_t n) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> sets;
  for (std::uint64_t i = 0; i < n; ++i) {
    sets.emplace_back(3, (1000 * i + 10) * 90);
    sets.emplace_back(4, (1000 * i + 30) * 90);
  }
  return sets;
}

TEST(MkvState, CueModeReadsOnlyTheIndexedBlocks) {
  tm::File f = two_tracks(6);
  f.cues = cues_for(f, {3, 4});
  const auto bytes = tm::build(f);
  const auto file = memory_source(bytes);

  const Outcome cues = run(file, MkvStrategy::Auto);
  EXPECT_EQ(cues.mode, Mode::Cues);
  EXPECT_EQ(cues.sets, all_sets(6));
  EXPECT_FALSE(cues.error);

  const Outcome seq = run(file, MkvStrategy::Sequential);
  EXPECT_EQ(seq.mode, Mode::Clusters);
  EXPECT_EQ(seq.sets, all_sets(6));
  // The video data is read only by the sequential pass.
  EXPECT_LT(cues.bytes_read, 1000u);
  EXPECT_GT(seq.bytes_read, 6u * 1000);
}

TEST(MkvState, PartialIndexFallsBackToClusters) {
  // Cues for track 3 only: reading them would silently lose track 4.
  tm::File f = two_tracks(4);
  f.cues = cues_for(f, {3});
  const auto partial = memory_source(tm::build(f));
  const Outcome both = run(partial, MkvStrategy::Auto);
  EXPECT_EQ(both.mode, Mode::Clusters);
  EXPECT_EQ(both.sets, all_sets(4));
  // Track 3 alone is covered.
  const Outcome three = run(partial, MkvStrategy::Auto, {}, {}, std::vector<std::uint32_t>{3});
  EXPECT_EQ(three.mode, Mode::Cues);
  EXPECT_EQ(three.sets.size(), 4u);

  // The tags announce 4 frames per track but the index names only 3 of
  // track 4's blocks.
  f.tracks[0].frames = 4;
  f.tracks[1].frames = 4;
  auto cues = cues_for(f, {3, 4});
  cues.pop_back();
  f.cues = cues;
  const auto short_index = memory_source(tm::build(f));
  const Outcome counted = run(short_index, MkvStrategy::Auto);
  EXPECT_EQ(counted.mode, Mode::Clusters);
  EXPECT_EQ(counted.sets, all_sets(4));

  f.cues = cues_for(f, {3, 4});
  const auto full_index = memory_source(tm::build(f));
  EXPECT_EQ(run(full_index, MkvStrategy::Auto).mode, Mode::Cues);
}

TEST(MkvState, TimeRangeNarrowsTheCuePoints) {
  tm::File f = two_tracks(6);
  f.cues = cues_for(f, {3, 4});
  f.duration = 6000.0;
  const auto file = memory_source(tm::build(f));
  const auto all = all_sets(6);
  const decltype(all) middle(all.begin() + 4, all.begin() + 8);  // seconds 2 and 3

  const Outcome cues = run(file, MkvStrategy::Auto, 2000.0, 3500.0);
  EXPECT_EQ(cues.mode, Mode::Cues);
  EXPECT_EQ(cues.sets, middle);
  // Cluster mode leaves the range to the Extractor: it starts early and ends
  // late, never skipping what is in range.
  const Outcome seq = run(file, MkvStrategy::Sequential, 2000.0, 3500.0);
  EXPECT_EQ(seq.sets, all);
  // No cue point of track 3 in the range: the index does not cover it.
  const Outcome late = run(file, MkvStrategy::Auto, 5020.0, {});
  EXPECT_EQ(late.mode, Mode::Clusters);
}

TEST(MkvState, StartSearchNeverSkipsTheRange) {
  // 40 Clusters of 200 KB, one a second; a start at 30 s sends the search
  // probing, and whatever it finds, nothing at or after the start is lost.
  tm::File f;
  f.tracks = {{3, 0x33, {}, {}, {}}};
  for (std::uint64_t i = 0; i < 40; ++i) {
    f.clusters.push_back({1000 * i,
                          {{1, 0, synth::ebml::Bytes(200'000, 0xEE)},
                           {3, 10, tm::bare_display_set(static_cast<std::uint8_t>(i))}}});
  }
  f.duration = 40'000.0;
  const auto bytes = tm::build(f);
  const auto file = memory_source(bytes);
  const Outcome r = run(file, MkvStrategy::Sequential, 30'000.0, {});
  EXPECT_EQ(r.mode, Mode::Clusters);
  ASSERT_FALSE(r.sets.empty());
  EXPECT_LE(r.sets.front().second, 30'010u * 90);
  EXPECT_EQ(r.sets.back().second, 39'010u * 90);
}

// A live recorder cannot go back to write a Cluster's size: the Cluster
// ends where the next one begins, read front to back or through the index.
TEST(MkvState, UnknownSizeClusterEndsAtTheNextCluster) {
  tm::File f = two_tracks(3);
  f.clusters[1].unknown_size = true;
  std::vector<tm::Cue> whole_clusters;
  for (std::size_t c = 0; c < 3; ++c) whole_clusters.push_back({1000 * c, 3, c, std::nullopt});
  for (std::size_t c = 0; c < 3; ++c) whole_clusters.push_back({1000 * c, 4, c, std::nullopt});
  const auto plain = memory_source(tm::build(f));
  f.cues = cues_for(f, {3, 4});
  const auto cued = memory_source(tm::build(f));
  f.cues = whole_clusters;
  const auto cued_clusters = memory_source(tm::build(f));
  for (const auto* file : {&plain, &cued, &cued_clusters}) {
    const Outcome r = run(*file, MkvStrategy::Auto);
    EXPECT_FALSE(r.error) << r.error->to_string();
    EXPECT_EQ(r.sets, all_sets(3));
  }
  EXPECT_EQ(run(cued, MkvStrategy::Auto).mode, Mode::Cues);
}

// The offsets of the Cluster IDs in a built file.
std::vector<std::size_t> cluster_offsets(const synth::ebml::Bytes& bytes) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (bytes[i] == 0x1F && bytes[i + 1] == 0x43 && bytes[i + 2] == 0xB6 && bytes[i + 3] == 0x75) {
      at.push_back(i);
    }
  }
  return at;
}

// An interrupted download: the Cues that mkvmerge writes last are gone, the
// Clusters before the cut are read, and the reading ends with the cut.
TEST(MkvState, CutFileYieldsEverythingBeforeTheCut) {
  tm::File f = two_tracks(4);
  f.cues = cues_for(f, {3, 4});
  const synth::ebml::Bytes whole = tm::build(f);
  const std::vector<std::size_t> clusters = cluster_offsets(whole);
  ASSERT_EQ(clusters.size(), 4u);
  const std::size_t third = clusters[2];
  const std::size_t third_end = clusters[3];
  const auto first_sets = [](std::size_t n) {
    auto sets = all_sets(4);
    sets.resize(n);
    return sets;
  };
  struct Case {
    std::size_t cut;
    std::size_t sets;
    std::string error;
  };
  const std::string file_end = std::to_string(third + 700);
  const Case cases[] = {
      // Inside the third Cluster, after its first PGS block: that block stays.
      {third + 700, 5,
       "I/O error: Cluster at byte " + std::to_string(third) + " runs to byte " +
           std::to_string(third_end) + ", past the end of the file at byte " + file_end},
      // Between two Clusters: the Segment is what was cut.
      {third, 4, "I/O error: Segment at byte "},
  };
  for (const Case& c : cases) {
    const auto file = memory_source(
        synth::ebml::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.cut)));
    const Outcome r = run(file, MkvStrategy::Auto);
    EXPECT_EQ(r.mode, Mode::Clusters);
    EXPECT_EQ(r.sets, first_sets(c.sets)) << c.cut;
    ASSERT_TRUE(r.error) << c.cut;
    EXPECT_TRUE(r.error->to_string().starts_with(c.error)) << r.error->to_string();
  }
}

// A disk that fails part-way is no end of file: the reading fails with the
// error, in cluster mode, cue mode and the parallel path alike.
TEST(MkvState, ReadErrorFailsTheReading) {
  tm::File f = two_tracks(40);
  const synth::ebml::Bytes plain = tm::build(f);
  f.cues = cues_for(f, {3, 4});
  const synth::ebml::Bytes cued = tm::build(f);
  for (const auto* file : {&plain, &cued}) {
    const std::vector<std::size_t> clusters = cluster_offsets(*file);
    const auto damaged =
        io::fault_source(memory_source(*file), clusters[20], clusters[21] - clusters[20]);
    const Outcome r = run(damaged, MkvStrategy::Auto);
    auto reader = io::SeekBufReader::with_capacity(io::kSmallBuffer, damaged);
    auto meta = prepare_mkv_metadata(reader);
    ASSERT_TRUE(meta) << meta.error().to_string();
    MatroskaDemuxer state(std::move(reader), std::move(*meta), {}, MkvStrategy::Auto);
    auto parallel = state.try_visit_parallel(
        [](const PgsTrackInfo&, const DisplaySetView&) -> Result<void> { return {}; });
    EXPECT_EQ(r.mode, file == &plain ? Mode::Clusters : Mode::Cues);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->to_string(), "I/O error: Input/output error (os error 5)");
    EXPECT_LE(r.sets.size(), 40u);
    if (parallel) {
      ASSERT_FALSE(*parallel);
      EXPECT_EQ(parallel->error().to_string(), "I/O error: Input/output error (os error 5)");
    }
  }
}

// Elements between Clusters that hold no blocks are sought over, never
// read, however large: here a Void of 3 GiB in a sparse file.
TEST(MkvState, LargeVoidIsSoughtOver) {
  tm::File f = two_tracks(2);
  synth::ebml::Bytes bytes = tm::build(f);
  const std::vector<std::size_t> clusters = cluster_offsets(bytes);
  constexpr std::uint64_t kVoidSize = std::uint64_t{3} << 30;
  synth::ebml::Bytes void_header = synth::ebml::id(ebml::id::kVoid);
  const synth::ebml::Bytes size = synth::ebml::size(kVoidSize, 8);
  void_header.insert(void_header.end(), size.begin(), size.end());
  // The Segment's 8-byte size follows its ID.
  const std::size_t segment = static_cast<std::size_t>(
      std::ranges::search(bytes, synth::ebml::id(ebml::id::kSegment)).begin() - bytes.begin());
  std::uint64_t segment_size = 0;
  for (std::size_t i = 0; i < 7; ++i) segment_size = (segment_size << 8) | bytes[segment + 5 + i];
  segment_size += void_header.size() + kVoidSize;
  for (std::size_t i = 0; i < 7; ++i) {
    bytes[segment + 11 - i] = static_cast<std::uint8_t>(segment_size >> (8 * i));
  }
  const synth::ebml::Bytes head(bytes.begin(), bytes.begin() + clusters[1]);
  synth::ebml::Bytes tail(bytes.begin() + clusters[1], bytes.end());
  synth::ebml::Bytes first = head;
  first.insert(first.end(), void_header.begin(), void_header.end());
  const TempFile file(first, ".mkv");
  {
    std::FILE* out = std::fopen(file.path().c_str(), "r+b");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(::fseeko(out, static_cast<off_t>(first.size() + kVoidSize), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), out), tail.size());
    std::fclose(out);
  }
  const Outcome r = run(*file_source(file.path()), MkvStrategy::Sequential);
  EXPECT_FALSE(r.error) << r.error->to_string();
  EXPECT_EQ(r.sets, all_sets(2));
  EXPECT_LT(r.bytes_read, 64u * 1024);
}

TEST(MkvState, NoClustersFailsOnceThenEnds) {
  tm::File f = two_tracks(0);
  auto reader = io::SeekBufReader::with_capacity(io::kSmallBuffer, memory_source(tm::build(f)));
  auto meta = prepare_mkv_metadata(reader);
  ASSERT_TRUE(meta);
  MatroskaDemuxer state(std::move(reader), std::move(*meta), {}, MkvStrategy::Auto);
  auto first = state.next_display_set();
  ASSERT_TRUE(first && !*first);
  EXPECT_EQ(first->error().to_string(), "invalid MKV: no Clusters found");
  EXPECT_FALSE(state.next_display_set());
}

TEST(MkvState, UndecodableBlocksAreDropped) {
  tm::File f = two_tracks(3);
  f.tracks[0].comp_algo = 0;  // zlib, but the blocks are not zlib streams
  f.tracks[1].comp_algo = 3;
  f.tracks[1].comp_settings = {0x16};
  for (auto& c : f.clusters) {
    auto& data = c.blocks[3].data;
    data.erase(data.begin());  // header stripping removed the PCS type
  }
  const auto file = memory_source(tm::build(f));
  const Outcome r = run(file, MkvStrategy::Auto);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.sets, (decltype(r.sets){{4, 30 * 90}, {4, 1030 * 90}, {4, 2030 * 90}}));
}

// A track whose last block lacks its END (a stream cut short) keeps that
// display set: it comes out when the reading ends, after the other track's.
TEST(MkvState, LastDisplaySetWithoutItsEndIsKept) {
  tm::File f = two_tracks(3);
  auto& last = f.clusters.back().blocks[1].data;  // track 3
  last.resize(last.size() - 3);                   // its END
  f.cues = cues_for(f, {3, 4});
  const auto file = memory_source(tm::build(f));
  auto want = all_sets(3);
  std::ranges::rotate(want.end() - 2, want.end() - 1, want.end());
  for (const auto strategy : {MkvStrategy::Auto, MkvStrategy::Sequential}) {
    const Outcome got = run(file, strategy);
    EXPECT_EQ(got.sets, want);
    EXPECT_FALSE(got.error);
  }
}

// A few kilobytes of zlib that inflate to display sets which never end (300
// objects of 60 000 bytes behind a PCS, no END): each is dropped once it
// holds more than any real display set, and the complete one after them
// comes out.
TEST(MkvState, DisplaySetsThatNeverEndAreDropped) {
  synth::ebml::Bytes endless = tm::bare_display_set(1);
  endless.resize(endless.size() - 3);  // the PCS alone
  for (int i = 0; i < 300; ++i) {
    tm::append(endless, synth::Bytes{0x15, 0xEA, 0x60});  // ODS of 60 000 bytes
    endless.resize(endless.size() + 60'000);
  }
  const synth::ebml::Bytes packed = synth::zlib_of(endless);
  tm::File f;
  f.tracks = {{3, 0x33, 0, {}, {}}};
  for (std::uint64_t i = 0; i < 3; ++i) f.clusters.push_back({1000 * i, {{3, 0, packed}}});
  f.clusters.push_back({3000, {{3, 0, synth::zlib_of(tm::bare_display_set(2))}}});
  const auto file = memory_source(tm::build(f));
  EXPECT_LT(*file->size(), 200'000u);
  const Outcome got = run(file, MkvStrategy::Sequential);
  EXPECT_EQ(got.sets, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{3, 3000 * 90}}));
  EXPECT_FALSE(got.error);
}

}  // namespace
}  // namespace capsift::mkv
