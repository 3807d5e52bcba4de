// Cue-planned reads: the bytes fetched ahead of the parsers are the ones
// they read, and every read path gives the same display sets.
#include "mkv/cue_fetch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "capsift/extractor.hpp"
#include "io/extents_source.hpp"
#include "io/fault_source.hpp"
#include "mkv/cluster.hpp"
#include "mkv/metadata.hpp"
#include "mkv/parallel.hpp"
#include "mkv/stream.hpp"
#include "support/temp_file.hpp"
#include "synth/mkv.hpp"
#include "synth/zlib.hpp"

namespace capsift::mkv {
namespace {

namespace tm = synth::mkv;
using synth::Bytes;
using test::TempFile;

// A display set whose object segment carries `object` bytes: a PCS, an
// object-definition segment, an END.
Bytes display_set(std::uint8_t composition, std::size_t object) {
  const Bytes bare = tm::bare_display_set(composition);
  Bytes set(bare.begin(), bare.begin() + 14);  // the PCS; the END goes last
  set.push_back(0x15);
  set.push_back(static_cast<std::uint8_t>(object >> 8));
  set.push_back(static_cast<std::uint8_t>(object));
  for (std::size_t i = 0; i < object; ++i)
    set.push_back(static_cast<std::uint8_t>(i * 13 + composition));
  for (const std::uint8_t b : {0x80, 0x00, 0x00}) set.push_back(b);
  return set;
}

// 42 Clusters, each a video block and then a block of track 3 (stored) and
// of track 4 (zlib), every PGS block indexed. Every third Cluster opens with
// 200 kB of video, so its header lies far from its blocks (more than a
// merged gap); the object sizes cycle from a block that fits its headers'
// page, through one that straddles a page, to one of many pages; every
// other Cluster puts its blocks in BlockGroups.
tm::File varied_file() {
  tm::File f;
  f.tracks = {{3, 0x33, {}, {}, {}}, {4, 0x44, 0, {}, {}}};
  std::vector<tm::Cue> cues;
  constexpr std::size_t kObjects[] = {0, 300, 5000, 60'000};
  for (std::size_t i = 0; i < 42; ++i) {
    const auto c = static_cast<std::uint8_t>(i);
    const bool group = i % 2 == 1;
    const std::size_t lead = i % 3 == 0 ? 200'000 : 100;
    f.clusters.push_back({1000 * i,
                          {{1, 0, Bytes(lead, 0xEE)},
                           {3, 10, display_set(c, kObjects[i % 4]), group},
                           {4, 20, synth::zlib_of(display_set(c, kObjects[(i + 1) % 4])), group}}});
    cues.push_back({1000 * i + 10, 3, i, 1});
    cues.push_back({1000 * i + 20, 4, i, 2});
  }
  f.cues = cues;
  return f;
}

MkvMetadata metadata_of(const std::filesystem::path& path) {
  auto reader = io::SeekBufReader::open(path);
  auto meta = prepare_mkv_metadata(*reader);
  EXPECT_TRUE(meta) << meta.error().to_string();
  return std::move(*meta);
}

std::vector<PgsCuePoint> in_file_order(std::vector<PgsCuePoint> points) {
  std::ranges::stable_sort(points, {}, [](const PgsCuePoint& p) {
    return std::pair{p.cluster_position, p.relative_position.value_or(0)};
  });
  return points;
}

// The blocks the cue points name, read one after another by `reader`.
Result<std::vector<PgsBlock>> read_points(io::SeekBufReader& reader,
                                          std::span<const PgsCuePoint> points,
                                          std::span<const std::uint64_t> tracks) {
  ClusterMemo memo;
  std::vector<PgsBlock> all;
  for (const PgsCuePoint& p : points) {
    auto found = extract_blocks_for_cue_point(reader, p, tracks, memo);
    if (!found) return fail(std::move(found.error()));
    std::ranges::move(*found, std::back_inserter(all));
  }
  return all;
}

struct Planned {
  Result<std::vector<PgsBlock>> blocks;
  std::uint64_t os_reads = 0;  // the parsers' own reads, past the fetched bytes
};

// How a test's fetcher reads: in whole pages through the cache, to the
// byte, or as extraction opens it (unbuffered where the file system takes
// that, else through the cache).
enum class Mode { Pages, Bytes, Opened };
constexpr Mode kModes[] = {Mode::Pages, Mode::Bytes, Mode::Opened};

CueFetcher fetcher_for(const std::filesystem::path& path, Mode mode) {
  auto file = file_source(path);
  if (mode == Mode::Opened) return CueFetcher(std::move(*file));
  (*file)->advise(ByteSource::Advice::Random);
  return CueFetcher(std::move(*file), mode == Mode::Bytes);
}

// The same, after fetching the cue points' bytes ahead, `rounds` times with
// one fetcher (a later round reads blocks by the sizes the earlier showed).
Planned read_planned(const std::filesystem::path& path, std::span<const PgsCuePoint> points,
                     std::span<const std::uint64_t> tracks, Mode mode, int rounds = 1) {
  CueFetcher fetcher = fetcher_for(path, mode);
  Result<io::Extents> extents = io::Extents{};
  for (int i = 0; i < rounds; ++i) extents = fetcher.fetch(points);
  if (!extents) return {fail(std::move(extents.error())), 0};
  auto own = file_source(path);
  auto reader = io::SeekBufReader::with_capacity(
      io::kSmallBuffer, std::make_shared<const io::ExtentsSource>(std::move(*own), *extents));
  auto blocks = read_points(reader, points, tracks);
  return {std::move(blocks), reader.os_reads()};
}

// Blocks that straddle a page, blocks of many pages, BlockGroups, zlib, and
// Cluster headers far from their blocks: the fetch holds every byte the
// parsers read, and they read the same blocks as from the file.
TEST(CueFetch, FetchedBytesAreAllTheParsersRead) {
  const TempFile file(tm::build(varied_file()), ".mkv");
  const MkvMetadata meta = metadata_of(file.path());
  const std::vector<PgsCuePoint> points = in_file_order(*meta.cue_points);
  ASSERT_EQ(points.size(), 84u);
  auto plain = io::SeekBufReader::open(file.path());
  auto want = read_points(*plain, points, meta.track_numbers);
  ASSERT_TRUE(want);
  ASSERT_EQ(want->size(), 84u);
  for (const Mode mode : kModes) {
    for (const int rounds : {1, 2}) {
      const Planned got = read_planned(file.path(), points, meta.track_numbers, mode, rounds);
      ASSERT_TRUE(got.blocks) << got.blocks.error().to_string();
      EXPECT_EQ(*got.blocks, *want);
      EXPECT_EQ(got.os_reads, 0u) << static_cast<int>(mode) << " " << rounds;
    }
  }
}

// Damage: cue points naming a Cluster that is not there any more, or a
// position inside a block; a file cut inside a large block. The planned
// reads give what the plain ones give, blocks or error.
TEST(CueFetch, DamagedFilesReadAsWithoutTheFetch) {
  const tm::File f = varied_file();
  const Bytes whole = tm::build(f);
  const TempFile intact(whole, ".mkv");
  const MkvMetadata meta = metadata_of(intact.path());
  const std::vector<PgsCuePoint> points = in_file_order(*meta.cue_points);

  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<PgsCuePoint> points;
  };
  std::vector<Case> cases;
  {
    // Cluster 5's ID overwritten.
    Bytes bytes = whole;
    std::fill_n(bytes.begin() + static_cast<long>(points[10].cluster_position), 4, 0x00);
    cases.push_back({"garbage where a Cluster was", bytes, points});
  }
  {
    std::vector<PgsCuePoint> shifted = points;
    for (std::size_t k = 0; k < shifted.size(); k += 3) *shifted[k].relative_position += 7;
    cases.push_back({"positions inside blocks", whole, shifted});
  }
  for (const std::size_t k : {38u, 78u}) {
    // Cut in the middle of a block of 60 kB (track 3's in Clusters 19 and 39).
    const std::size_t cut = points[k].cluster_position + 12 + *points[k].relative_position + 30'000;
    cases.push_back(
        {"cut inside a block",
         Bytes(whole.begin(), whole.begin() + static_cast<long>(std::min(cut, whole.size()))),
         points});
  }
  for (const Case& c : cases) {
    const TempFile file(c.bytes, ".mkv");
    auto plain = io::SeekBufReader::open(file.path());
    auto want = read_points(*plain, c.points, meta.track_numbers);
    for (const Mode mode : kModes) {
      const Planned got = read_planned(file.path(), c.points, meta.track_numbers, mode);
      ASSERT_EQ(want.has_value(), got.blocks.has_value()) << c.what;
      if (want) {
        EXPECT_EQ(*got.blocks, *want) << c.what;
        EXPECT_LT(want->size(), 84u) << c.what;
      } else {
        EXPECT_EQ(got.blocks.error().to_string(), want.error().to_string()) << c.what;
      }
    }
  }
}

using PerTrack = std::map<std::uint64_t, std::vector<DisplaySet>>;

// Every read path: Clusters front to back, cue points one after another,
// collected in parallel, streamed in rounds of several sizes, each read for
// a local disk and fetched ahead for network storage.
TEST(CueFetch, EveryReadPathGivesTheSameDisplaySets) {
  const TempFile file(tm::build(varied_file()), ".mkv");
  const auto iterate = [&](MkvStrategy strategy, Storage storage) {
    auto reader = io::SeekBufReader::open(file.path());
    MatroskaDemuxer state(std::move(*reader), metadata_of(file.path()), {}, strategy, storage);
    PerTrack sets;
    while (auto item = state.next_display_set()) {
      EXPECT_TRUE(*item) << (*item).error().to_string();
      if (!*item) break;
      sets[(*item)->track_id].push_back((*item)->display_set);
    }
    return sets;
  };
  const PerTrack want = iterate(MkvStrategy::Sequential, Storage::Auto);
  ASSERT_EQ(want.size(), 2u);
  ASSERT_EQ(want.at(3).size(), 42u);
  ASSERT_EQ(want.at(4).size(), 42u);

  const MkvMetadata meta = metadata_of(file.path());
  const auto source = *file_source(file.path());
  for (const Storage storage : {Storage::Local, Storage::Remote}) {
    const int where = static_cast<int>(storage);
    EXPECT_EQ(iterate(MkvStrategy::Auto, storage), want) << where;
    for (const std::size_t workers : {1u, 2u, 3u}) {
      auto collected =
          extract_via_cues_parallel(source, *meta.cue_points, meta.track_numbers, meta.compression,
                                    meta.timestamp_scale, workers, storage);
      ASSERT_TRUE(collected) << collected.error().to_string();
      PerTrack by_track;
      for (auto& [track, sets] : *collected) by_track[track] = sets;
      EXPECT_EQ(by_track, want) << workers << " " << where;

      PerTrack streamed;
      auto r = stream_via_cues_parallel(
          source, *meta.cue_points, meta.track_numbers, meta.compression, meta.timestamp_scale,
          workers, storage, [&](std::uint64_t track, const DisplaySetView& set) -> Result<void> {
            streamed[track].push_back(set.to_owned());
            return {};
          });
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(streamed, want) << workers << " " << where;
    }
  }
}

// A disk that fails part-way, in the 151st of 200 Clusters: every display
// set before the damage is handed over, then the failure, whether the reads
// go to the file one by one (a local disk) or are fetched ahead (network
// storage, where the fetch of the damaged stretch fails).
TEST(CueFetch, ReadErrorKeepsWhatCameBeforeItOnEveryStorage) {
  tm::File f;
  f.tracks = {{3, 0x33, {}, {}, {}}};
  std::vector<tm::Cue> cues;
  for (std::size_t i = 0; i < 200; ++i) {
    f.clusters.push_back(
        {1000 * i,
         {{1, 0, Bytes(3000, 0xEE)}, {3, 10, display_set(static_cast<std::uint8_t>(i), 2000)}}});
    cues.push_back({1000 * i + 10, 3, i, 1});
  }
  f.cues = cues;
  const auto bytes = memory_source(tm::build(f));
  auto reader = io::SeekBufReader::with_capacity(io::kSmallBuffer, bytes);
  const auto meta = prepare_mkv_metadata(reader);
  ASSERT_TRUE(meta);
  const std::vector<PgsCuePoint> points = in_file_order(*meta->cue_points);
  ASSERT_EQ(points.size(), 200u);

  const auto visit = [&](Storage storage, std::shared_ptr<const ByteSource> source) {
    ExtractOptions options;
    options.storage = storage;
    auto extractor = Extractor::open(std::move(source), options);
    EXPECT_TRUE(extractor);
    std::vector<DisplaySet> sets;
    auto r = std::move(*extractor).visit_by_track([&](const PgsTrackInfo&, DisplaySet&& set) {
      sets.push_back(std::move(set));
      return Result<void>{};
    });
    return std::pair{std::move(sets), r ? std::string() : r.error().to_string()};
  };
  auto [want, intact] = visit(Storage::Local, bytes);
  ASSERT_EQ(want.size(), 200u);
  EXPECT_EQ(intact, "");
  want.resize(150);

  const std::uint64_t bad = points[150].cluster_position;
  const auto damaged = io::fault_source(bytes, bad, points[151].cluster_position - bad);
  const auto local = visit(Storage::Local, damaged);
  const auto remote = visit(Storage::Remote, damaged);
  for (const auto& [sets, error] : {local, remote}) {
    EXPECT_EQ(error, "I/O error: Input/output error (os error 5)");
    EXPECT_EQ(sets, want);
  }
}

}  // namespace
}  // namespace capsift::mkv
