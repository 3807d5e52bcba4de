#include <gtest/gtest.h>

#include <algorithm>

#include "capsift/api.hpp"
#include "capsift/builder.hpp"
#include "capsift/ocr.hpp"
#include "support/ocr_tracks.hpp"

namespace capsift::ocr {
namespace {

const std::string kFixture = std::string(CAPSIFT_TESTDATA) + "/ocr/ocr_eng.sup";

class CueReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!find_models("eng")) GTEST_SKIP() << "Tesseract's English model is not installed";
  }
};

// However many engines read at once, the cues come out the same and in
// time order: each ends before the next starts, but for the cues of one
// screen (its top and its bottom), which share their times.
TEST_F(CueReaderTest, CuesDoNotDependOnTheNumberOfWorkers) {
  OcrOptions one;
  one.workers = 1;
  auto serial = recognise_track(kFixture, 0, one);
  ASSERT_TRUE(serial) << serial.error().to_string();
  ASSERT_FALSE(serial->empty());
  for (std::size_t i = 1; i < serial->size(); ++i) {
    const Cue& before = (*serial)[i - 1];
    const Cue& cue = (*serial)[i];
    if (before.start_ms == cue.start_ms && before.end_ms == cue.end_ms) {
      EXPECT_EQ(before.placement, CuePlacement::Top) << i;
      EXPECT_EQ(cue.placement, CuePlacement::Bottom) << i;
    } else {
      EXPECT_LE(before.end_ms, cue.start_ms) << i;
    }
  }
  OcrOptions many;
  many.workers = 5;
  auto parallel = recognise_track(kFixture, 0, many);
  ASSERT_TRUE(parallel);
  EXPECT_EQ(*parallel, *serial);
}

TEST_F(CueReaderTest, TheSinksErrorEndsTheReading) {
  auto sets = extract_display_sets(kFixture, std::nullopt);
  ASSERT_TRUE(sets);
  std::size_t handed = 0;
  auto reader = CueReader::open({}, [&](Cue&&) -> Result<void> {
    ++handed;
    return fail(PgsError::encoding_error("disk full"));
  });
  ASSERT_TRUE(reader);
  OcrResult<void> result;
  for (const DisplaySet& set : *sets) {
    result = reader->push(set);
    if (!result) break;
  }
  if (result) result = reader->finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "encoding error: disk full");
  EXPECT_EQ(handed, 1u);
}

// The cues of `sets` read by a reader alone on `pool`.
std::vector<Cue> cues_alone(const std::vector<DisplaySet>& sets, const EnginePool& pool) {
  std::vector<Cue> cues;
  auto reader = CueReader::open({}, pool, [&](Cue&& cue) -> Result<void> {
    cues.push_back(std::move(cue));
    return {};
  });
  EXPECT_TRUE(reader);
  if (!reader) return cues;
  for (const DisplaySet& set : sets) EXPECT_TRUE(reader->push(set));
  EXPECT_TRUE(reader->finish());
  return cues;
}

// Ten tracks of three epochs read at once, their display sets interleaved
// as a file gives them, by one pool: each gets the cues it gets read alone,
// and the pool loads no more engines than it has workers.
TEST_F(CueReaderTest, TracksReadTogetherShareThePoolsEngines) {
  auto sets = extract_display_sets(kFixture, std::nullopt);
  ASSERT_TRUE(sets);
  const auto tracks = test::rotated_tracks(*sets, 10, 3);
  const EnginePool pool(2);
  std::vector<std::vector<Cue>> together(tracks.size());
  std::vector<CueReader> readers;
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    auto reader = CueReader::open({}, pool, [&together, k](Cue&& cue) -> Result<void> {
      together[k].push_back(std::move(cue));
      return {};
    });
    ASSERT_TRUE(reader) << reader.error().to_string();
    readers.push_back(std::move(*reader));
  }
  std::size_t longest = 0;
  for (const auto& track : tracks) longest = std::max(longest, track.size());
  for (std::size_t i = 0; i < longest; ++i) {
    for (std::size_t k = 0; k < tracks.size(); ++k) {
      if (i < tracks[k].size()) {
        ASSERT_TRUE(readers[k].push(tracks[k][i]));
      }
    }
  }
  for (CueReader& reader : readers) ASSERT_TRUE(reader.finish());
  EXPECT_GE(pool.engines(), 1u);
  EXPECT_LE(pool.engines(), pool.workers());
  EXPECT_NE(together[0], together[1]);
  const EnginePool alone(1);
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    ASSERT_FALSE(together[k].empty());
    EXPECT_EQ(together[k], cues_alone(tracks[k], alone)) << "track " << k;
  }
}

// Twelve display sets, each showing a distinct object of the largest size
// (4096x4096, 16 MiB of palette ids), in nothing visible so that the
// engines have no text to read: the pool holds no more of them at once than
// its bound lets it, and one at a time when one alone is over the bound.
TEST_F(CueReaderTest, PicturesInFlightStayWithinThePoolsBound) {
  constexpr std::uint16_t kSide = 4096;
  constexpr std::size_t kPicture = std::size_t{kSide} * kSide;
  std::vector<DisplaySet> sets;
  for (std::uint64_t i = 0; i < 12; ++i) {
    PcsData pcs;
    pcs.video_width = kSide;
    pcs.video_height = kSide;
    pcs.composition_state = CompositionState::EpochStart;
    pcs.objects.push_back({1, 0, 0, 0, std::nullopt, false});
    ObjectBitmap object{1, 0, kSide, kSide, std::vector<std::uint8_t>(kPicture, 0)};
    object.pixels[i * 4099] = 1;  // distinct pictures: no event repeats the one before
    const std::uint64_t pts = (1 + i) * 90'000;
    auto set = DisplaySetBuilder(pts, pts)
                   .pcs(pcs)
                   .palette({0, 0, {{0, 16, 128, 128, 0}, {1, 16, 128, 128, 0}}})
                   .object(std::move(object))
                   .build();
    ASSERT_TRUE(set);
    sets.push_back(std::move(*set));
  }
  struct Case {
    std::size_t bound;
    std::size_t most;
  };
  for (const Case c : {Case{2 * kPicture, 2 * kPicture}, Case{kPicture / 2, kPicture}}) {
    const EnginePool pool(2, c.bound);
    auto reader = CueReader::open({}, pool, [](Cue&&) { return Result<void>{}; });
    ASSERT_TRUE(reader);
    for (const DisplaySet& set : sets) ASSERT_TRUE(reader->push(set));
    ASSERT_TRUE(reader->finish());
    EXPECT_GE(pool.peak_picture_bytes(), kPicture);
    EXPECT_LE(pool.peak_picture_bytes(), c.most) << "bound " << c.bound;
  }
}

TEST(CueReaderModels, AMissingModelFailsTheOpen) {
  OcrOptions options;
  options.languages = "zzz";
  auto reader = CueReader::open(options, [](Cue&&) { return Result<void>{}; });
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().passed_on(), nullptr);
}

}  // namespace
}  // namespace capsift::ocr
