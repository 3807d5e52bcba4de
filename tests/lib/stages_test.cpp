// The stages of the Extractor's chain, each fed by a fake reading: the time
// window's end and look-ahead, its look-back for an entry point, the progress
// it records, and the forced filter per track.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "capsift/forced.hpp"
#include "capsift/progress.hpp"
#include "lib/demux_stage.hpp"
#include "lib/demuxer.hpp"
#include "lib/forced_stage.hpp"
#include "lib/progress_stage.hpp"
#include "lib/time_window.hpp"
#include "synth/forced.hpp"

namespace capsift::lib {
namespace {

using enum CompositionState;

TrackDisplaySet at(std::uint32_t track, double ms, CompositionState state = EpochStart) {
  DisplaySet set;
  set.pts = static_cast<std::uint64_t>(ms * 90.0);
  set.pts_ms = ms;
  set.composition_state = state;
  return {track, std::nullopt, ContainerFormat::Sup, std::move(set)};
}

// Hands out `sets` in order, then `error` once when given; 100 bytes read
// per display set. A reread yields the sets of its track from `from_ms` on
// and notes where it was asked to begin in `rereads`.
class FakeDemuxer final : public Demuxer {
 public:
  explicit FakeDemuxer(std::vector<TrackDisplaySet> sets,
                       std::optional<PgsError> error = std::nullopt,
                       std::shared_ptr<std::vector<std::optional<double>>> rereads = nullptr)
      : sets_(std::move(sets)), error_(std::move(error)), rereads_(std::move(rereads)) {}

  std::optional<Result<TrackDisplaySet>> next_display_set() override {
    if (at_ < sets_.size()) return sets_[at_++];
    if (error_) return Result<TrackDisplaySet>(fail(*std::exchange(error_, std::nullopt)));
    return std::nullopt;
  }
  std::uint64_t bytes_read() const override { return 100 * at_; }
  Result<std::unique_ptr<Demuxer>> reread(std::uint32_t track_id,
                                          std::optional<double> from_ms) const override {
    if (rereads_) rereads_->push_back(from_ms);
    std::vector<TrackDisplaySet> kept;
    for (const TrackDisplaySet& s : all_) {
      if (s.track_id == track_id && s.display_set.pts_ms >= from_ms.value_or(0.0))
        kept.push_back(s);
    }
    return std::make_unique<FakeDemuxer>(std::move(kept));
  }
  // What a reread reads from (the whole file); the first reading's sets by
  // default.
  std::vector<TrackDisplaySet> all_ = sets_;

 private:
  std::vector<TrackDisplaySet> sets_;
  std::size_t at_ = 0;
  std::optional<PgsError> error_;
  std::shared_ptr<std::vector<std::optional<double>>> rereads_;
};

// Every item `stage` hands out: (track, time) pairs, then the error, if any.
struct Drained {
  std::vector<std::pair<std::uint32_t, double>> sets;
  std::vector<CompositionState> states;
  std::optional<PgsError> error;
};
Drained drain(Stage& stage) {
  Drained out;
  while (auto item = stage.next()) {
    if (!*item) {
      out.error = item->error();
      continue;
    }
    out.sets.emplace_back((*item)->track_id, (*item)->display_set.pts_ms);
    out.states.push_back((*item)->display_set.composition_state);
  }
  return out;
}

using Sets = std::vector<std::pair<std::uint32_t, double>>;

TEST(TimeWindowStage, EndsWhenEveryTrackHasPassedTheEndOrALookAheadBeyondIt) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> tracks;
    std::vector<TrackDisplaySet> sets;
    Sets expected;
  };
  const std::vector<Case> cases = {
      {"every track past the end",
       {1, 2},
       {at(1, 0), at(2, 0), at(1, 5000), at(2, 3000), at(2, 4500), at(1, 100)},
       {{1, 0}, {2, 0}, {2, 3000}}},
      {"one track past the look-ahead",
       {1, 2, 3},
       {at(1, 0), at(1, 5000), at(3, 2000), at(2, 14'100), at(3, 3000)},
       {{1, 0}, {3, 2000}}},
      {"within the look-ahead the others go on",
       {1, 2, 3},
       {at(1, 5000), at(2, 13'900), at(3, 3000), at(3, 4000)},
       {{3, 3000}, {3, 4000}}},
      {"a display set at the end is in range",
       {1},
       {at(1, 4000), at(1, 4000.5)},
       {{1, 4000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemuxStage demux(std::make_unique<FakeDemuxer>(c.sets));
    TimeWindow window(demux, std::nullopt, 4000.0, c.tracks);
    EXPECT_EQ(drain(window).sets, c.expected);
    EXPECT_EQ(demux.reading(), nullptr);
    EXPECT_TRUE(demux.ended());
  }
}

TEST(TimeWindowStage, LooksBackFurtherUntilTheEntryPointOfTheFirstSetInRange) {
  // The reading begins where a start search put it: at the start's
  // Normal composition, whose Epoch Start lies 15 s earlier.
  const std::vector<TrackDisplaySet> file = {at(1, 5000, EpochStart), at(2, 6000, EpochStart),
                                             at(1, 12'000, Normal), at(1, 25'000, Normal),
                                             at(1, 26'000, Normal)};
  auto rereads = std::make_shared<std::vector<std::optional<double>>>();
  auto fake = std::make_unique<FakeDemuxer>(
      std::vector<TrackDisplaySet>{file[3], file[4]}, std::nullopt, rereads);
  fake->all_ = file;
  DemuxStage demux(std::move(fake));
  TimeWindow window(demux, 20'000.0, std::nullopt, {1, 2});
  const Drained got = drain(window);
  EXPECT_EQ(got.sets, (Sets{{1, 5000}, {1, 12'000}, {1, 25'000}, {1, 26'000}}));
  EXPECT_EQ(got.states, (std::vector{EpochStart, Normal, Normal, Normal}));
  // 10 s back found only a Normal composition; the next pass reads from 0.
  EXPECT_EQ(*rereads, (std::vector<std::optional<double>>{10'000.0, std::nullopt}));
  // The passes' bytes count with the reading's: 2 sets, then 2 and 3.
  EXPECT_EQ(demux.bytes_read(), 700u);
}

TEST(TimeWindowStage, AnEntryPointInRangeOrHeldNeedsNoLookBack) {
  auto rereads = std::make_shared<std::vector<std::optional<double>>>();
  DemuxStage demux(std::make_unique<FakeDemuxer>(
      std::vector{at(1, 1000, EpochStart), at(1, 1500, Normal), at(1, 3000, Normal),
                  at(2, 500, Normal), at(2, 2500, AcquisitionPoint), at(2, 2600, Normal)},
      std::nullopt, rereads));
  TimeWindow window(demux, 2000.0, std::nullopt, {1, 2});
  const Drained got = drain(window);
  // Track 1 begins at its held Epoch Start; track 2 at its own entry point,
  // without the Normal composition before the start.
  EXPECT_EQ(got.sets, (Sets{{1, 1000}, {1, 1500}, {1, 3000}, {2, 2500}, {2, 2600}}));
  EXPECT_TRUE(rereads->empty());
}

TEST(TimeWindowStage, PassesAnErrorOnOnceAfterTheSetsBeforeIt) {
  DemuxStage demux(std::make_unique<FakeDemuxer>(std::vector{at(1, 1000), at(1, 2000)},
                                                 PgsError::invalid_ts("cut")));
  TimeWindow window(demux, std::nullopt, std::nullopt, {1});
  const Drained got = drain(window);
  EXPECT_EQ(got.sets, (Sets{{1, 1000}, {1, 2000}}));
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->message(), "cut");
  EXPECT_TRUE(demux.ended());
  EXPECT_EQ(demux.bytes_read(), 200u);
}

TEST(ProgressStage, ShareOfTheSpanOrOfTheBytesThenDone) {
  {
    Progress progress;
    DemuxStage demux(std::make_unique<FakeDemuxer>(std::vector{at(1, 3000), at(1, 6000)}));
    TimeWindow window(demux, std::nullopt, std::nullopt, {1});
    ProgressStage stage(window, demux, progress, 2000.0, 10'000.0, 0);
    ASSERT_TRUE(stage.next());
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.125);
    ASSERT_TRUE(stage.next());
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.5);
    EXPECT_EQ(progress.display_sets(), 2u);
    EXPECT_FALSE(stage.next());
    EXPECT_DOUBLE_EQ(progress.fraction(), 1.0);
  }
  {
    // No span: the bytes the reading has read of the file's 400.
    Progress progress;
    DemuxStage demux(std::make_unique<FakeDemuxer>(std::vector{at(1, 3000)}));
    TimeWindow window(demux, std::nullopt, std::nullopt, {1});
    ProgressStage stage(window, demux, progress, std::nullopt, std::nullopt, 400);
    ASSERT_TRUE(stage.next());
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.25);
  }
  {
    // Nothing to read: the reading never began, and never finished.
    Progress progress;
    DemuxStage demux(nullptr);
    TimeWindow window(demux, std::nullopt, std::nullopt, {});
    ProgressStage stage(window, demux, progress, std::nullopt, std::nullopt, 400);
    EXPECT_FALSE(stage.next());
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.0);
  }
}

// Hands out `sets` as they are.
class Feed final : public Stage {
 public:
  explicit Feed(std::vector<TrackDisplaySet> sets) : sets_(std::move(sets)) {}
  std::optional<Result<TrackDisplaySet>> next() override {
    if (at_ >= sets_.size()) return std::nullopt;
    return sets_[at_++];
  }

 private:
  std::vector<TrackDisplaySet> sets_;
  std::size_t at_ = 0;
};

TEST(ForcedStage, EachTrackThroughItsOwnFilter) {
  // Two tracks of the same forced and unforced display sets, interleaved:
  // each comes out as its own filter alone makes it.
  const std::vector<DisplaySet> track = synth::forced_test_track();
  std::vector<TrackDisplaySet> interleaved;
  for (const DisplaySet& set : track) {
    for (std::uint32_t id : {7u, 9u}) {
      interleaved.push_back({id, std::nullopt, ContainerFormat::Matroska, set});
    }
  }
  ForcedFilter alone;
  std::vector<DisplaySet> expected;
  for (const DisplaySet& set : track) alone.push(set, expected);
  ASSERT_FALSE(expected.empty());

  Feed feed(std::move(interleaved));
  ForcedStage stage(feed);
  std::vector<DisplaySet> seven, nine;
  while (auto item = stage.next()) {
    ASSERT_TRUE(*item);
    EXPECT_EQ((*item)->container, ContainerFormat::Matroska);
    ((*item)->track_id == 7 ? seven : nine).push_back((*item)->display_set);
  }
  EXPECT_EQ(seven, expected);
  EXPECT_EQ(nine, expected);
}

}  // namespace
}  // namespace capsift::lib
