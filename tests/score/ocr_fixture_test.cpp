// The shipped OCR fixture (testdata/ocr/, made by bench/make_ocr_streams)
// and its known text agree: every cue starts at the PTS of the display set
// that shows it and ends at that of the one that clears it, and the stream
// holds each kind of event the OCR has to get right.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "capsift/api.hpp"
#include "capsift/decode.hpp"
#include "score/srt.hpp"
#include "synth/text.hpp"

namespace capsift::score {
namespace {

const std::filesystem::path kDir = std::filesystem::path(CAPSIFT_TESTDATA) / "ocr";

std::vector<SrtCue> known_cues() {
  std::ifstream in(kDir / "ocr_eng.srt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return read_srt(text.str()).value_or(std::vector<SrtCue>{});
}

TEST(OcrFixture, CueTimesAreTheDisplaySetTimes) {
  const auto sets = extract_display_sets(kDir / "ocr_eng.sup", std::nullopt);
  ASSERT_TRUE(sets.has_value()) << sets.error().to_string();
  // A cue opens at an epoch start and closes at the next composition that
  // shows nothing; palette updates and acquisition points in between belong
  // to it.
  std::vector<SrtCue> from_stream;
  for (const DisplaySet& set : *sets) {
    const DecodedDisplaySet d = decode(set);
    ASSERT_TRUE(d.composition.has_value());
    if (set.composition_state == CompositionState::EpochStart) {
      from_stream.push_back({pts_to_ms(set.pts), 0, {}});
    } else if (d.composition->objects.empty()) {
      ASSERT_FALSE(from_stream.empty());
      from_stream.back().end_ms = pts_to_ms(set.pts);
    }
  }
  // The screen with objects at the top and the bottom gives two cues at
  // its times, the top one ({\an8}) first.
  std::vector<SrtCue> known = known_cues();
  ASSERT_EQ(known.size(), 10u);
  for (std::size_t i = 0; i < known.size(); ++i) {
    EXPECT_FALSE(known[i].text.empty()) << "cue " << i + 1;
  }
  ASSERT_TRUE(known[1].text.starts_with("{\\an8}"));
  EXPECT_EQ(known[1].start_ms, known[2].start_ms);
  EXPECT_EQ(known[1].end_ms, known[2].end_ms);
  known.erase(known.begin() + 1);
  ASSERT_EQ(from_stream.size(), known.size());
  for (std::size_t i = 0; i < known.size(); ++i) {
    EXPECT_EQ(from_stream[i].start_ms, known[i].start_ms) << "screen " << i + 1;
    EXPECT_EQ(from_stream[i].end_ms, known[i].end_ms) << "screen " << i + 1;
  }
}

TEST(OcrFixture, HoldsEveryKindOfEvent) {
  const auto sets = extract_display_sets(kDir / "ocr_eng.sup", std::nullopt);
  ASSERT_TRUE(sets.has_value());
  int two_objects = 0, palette_only = 0, acquisition = 0, cropped = 0, dark_fill = 0;
  for (const DisplaySet& set : *sets) {
    const DecodedDisplaySet d = decode(set);
    ASSERT_TRUE(d.composition.has_value());
    two_objects += d.composition->objects.size() == 2;
    palette_only += d.composition->palette_only;
    acquisition += set.composition_state == CompositionState::AcquisitionPoint;
    for (const CompositionObject& o : d.composition->objects) cropped += o.crop.has_value();
    // Dark text: the entry of the glyphs' inside (full fill coverage) is
    // opaque and darker than the outline's (full outline, no fill).
    if (!d.palettes.empty() && !d.composition->palette_only) {
      constexpr int top = synth::kTextLevels - 1;
      const Rgba fill = d.palettes.front().rgba[top * (top + 1) / 2 + top];
      const Rgba outline = d.palettes.front().rgba[top * (top + 1) / 2];
      dark_fill += fill.a == 255 && fill.r + fill.g + fill.b < outline.r + outline.g + outline.b;
    }
    for (const DecodedObject& o : d.objects) EXPECT_TRUE(o.decoded) << set.pts;
  }
  EXPECT_EQ(two_objects, 2);  // one at the top and one at the bottom; a name beside a line
  EXPECT_EQ(palette_only, 6);  // three steps in, three out
  EXPECT_EQ(acquisition, 1);
  EXPECT_EQ(cropped, 1);
  EXPECT_EQ(dark_fill, 1);
}

}  // namespace
}  // namespace capsift::score
