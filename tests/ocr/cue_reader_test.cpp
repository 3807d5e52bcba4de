#include <gtest/gtest.h>

#include "capsift/api.hpp"
#include "capsift/ocr.hpp"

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
// time order.
TEST_F(CueReaderTest, CuesDoNotDependOnTheNumberOfWorkers) {
  OcrOptions one;
  one.workers = 1;
  auto serial = recognise_track(kFixture, 0, one);
  ASSERT_TRUE(serial) << serial.error().to_string();
  ASSERT_FALSE(serial->empty());
  for (std::size_t i = 1; i < serial->size(); ++i) {
    EXPECT_LE((*serial)[i - 1].end_ms, (*serial)[i].start_ms);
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
  Result<void> result;
  for (const DisplaySet& set : *sets) {
    result = reader->push(set);
    if (!result) break;
  }
  if (result) result = reader->finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "encoding error: disk full");
  EXPECT_EQ(handed, 1u);
}

TEST(CueReaderModels, AMissingModelFailsTheOpen) {
  OcrOptions options;
  options.languages = "zzz";
  auto reader = CueReader::open(options, [](Cue&&) { return Result<void>{}; });
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().kind(), PgsError::Kind::Ocr);
}

}  // namespace
}  // namespace capsift::ocr
