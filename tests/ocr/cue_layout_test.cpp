// Reading order and placement: which objects of a screen make a row, in
// which order rows and objects are read, and which go to the top cue.
#include <gtest/gtest.h>

#include <memory>

#include "cue_layout.hpp"

namespace capsift::ocr {
namespace {

struct Box {
  int x, y, width, height;
};

std::vector<PlacedObject> objects_at(const std::vector<Box>& boxes) {
  std::vector<PlacedObject> objects;
  for (const Box& b : boxes) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = b.width;
    bitmap->height = b.height;
    objects.push_back({bitmap, b.x, b.y, std::nullopt});
  }
  return objects;
}

TEST(CueLayout, ObjectsAreReadInRowsAndPlaced) {
  struct Group {
    CuePlacement placement;
    std::vector<std::vector<std::size_t>> rows;
    int top, bottom;
  };
  struct Case {
    const char* name;
    std::vector<Box> boxes;  // in a 1920x1080 frame
    std::vector<Group> groups;
  };
  using enum CuePlacement;
  const Case cases[] = {
      {"one line at the bottom", {{500, 900, 900, 60}}, {{Bottom, {{0}}, 900, 960}}},
      {"two lines, the lower one first in the composition",
       {{500, 960, 900, 60}, {500, 880, 900, 60}},
       {{Bottom, {{1}, {0}}, 880, 1020}}},
      {"a note beside a line, the line first and a little higher",
       {{700, 896, 900, 60}, {600, 900, 60, 60}},
       {{Bottom, {{1, 0}}, 896, 960}}},
      {"a row of three touching only through the middle one",
       {{1000, 900, 100, 40}, {100, 870, 100, 40}, {500, 880, 100, 60}},
       {{Bottom, {{1, 2, 0}}, 870, 940}}},
      {"one at the top and one at the bottom",
       {{500, 900, 900, 60}, {500, 60, 900, 60}},
       {{Top, {{1}}, 60, 120}, {Bottom, {{0}}, 900, 960}}},
      {"the middle just above a third of the frame is at the top",
       {{500, 320, 900, 78}},
       {{Top, {{0}}, 320, 398}}},
      {"the middle at a third of the frame is at the bottom",
       {{500, 320, 900, 80}},
       {{Bottom, {{0}}, 320, 400}}},
      {"nothing shown", {}, {}},
  };
  for (const Case& c : cases) {
    const auto groups = reading_order(objects_at(c.boxes), 1080);
    ASSERT_EQ(groups.size(), c.groups.size()) << c.name;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      EXPECT_EQ(groups[g].placement, c.groups[g].placement) << c.name;
      EXPECT_EQ(groups[g].rows, c.groups[g].rows) << c.name;
      EXPECT_EQ(groups[g].top, c.groups[g].top) << c.name;
      EXPECT_EQ(groups[g].bottom, c.groups[g].bottom) << c.name;
    }
  }
  // Without the frame's height, everything is at the bottom.
  const auto unknown = reading_order(objects_at({{0, 0, 10, 10}}), 0);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].placement, CuePlacement::Bottom);
}

// The crop rectangle, clipped to the object, is what sits in the frame.
TEST(CueLayout, ACroppedObjectSitsWhereItsCropShows) {
  auto objects = objects_at({{100, 800, 400, 120}});
  objects[0].crop = CropRect{0, 60, 400, 100};  // reaches 40 rows past the object
  const FrameBox box = frame_box(objects[0]);
  EXPECT_EQ(box.top, 800);
  EXPECT_EQ(box.bottom, 860);
  EXPECT_EQ(box.right, 500);
}

CueLine line(std::vector<CueSpan> spans, float confidence = 90.0f, Rgb colour = {}) {
  CueLine l;
  l.spans = std::move(spans);
  l.confidence = confidence;
  l.colour = colour;
  l.plain = colour == Rgb{};
  return l;
}

TEST(CueLayout, RowsJoinTheirObjectsLines) {
  const Rgb yellow{255, 230, 0};
  // A note beside an italic line: one line, the spans kept apart.
  auto joined = join_row({{line({{"♪", false}}, 40.0f)},
                          {line({{"And love is like the wind", true}}, 95.0f, yellow)}});
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].spans,
            (std::vector<CueSpan>{{"♪ ", false}, {"And love is like the wind", true}}));
  EXPECT_EQ(joined[0].confidence, 40.0f);
  EXPECT_EQ(joined[0].colour, yellow);  // the longer text's
  // Two objects of two lines each: side by side, line by line.
  joined = join_row(
      {{line({{"A", false}}), line({{"B", false}})}, {line({{"C", false}}), line({{"D", false}})}});
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(line_text(joined[0]), "A C");
  EXPECT_EQ(line_text(joined[1]), "B D");
  // Different numbers of lines: one object's lines after the other's.
  joined = join_row({{line({{"A", false}})}, {}, {line({{"C", false}}), line({{"D", false}})}});
  ASSERT_EQ(joined.size(), 3u);
  EXPECT_EQ(line_text(joined[2]), "D");
  EXPECT_TRUE(join_row({{}, {}}).empty());
}

TEST(CueLayout, AGroupsCue) {
  ObjectGroup group{CuePlacement::Top, {{0}}, 54, 108};
  auto cue = group_cue({line({{"Upper", false}}, 80.0f), line({}), line({{"lower", true}}, 60.0f)},
                       group, 1080);
  ASSERT_TRUE(cue);
  EXPECT_EQ(cue->text, "Upper\nlower");
  EXPECT_EQ(cue->lines.size(), 2u);
  EXPECT_EQ(cue->confidence, 60.0f);
  EXPECT_EQ(cue->placement, CuePlacement::Top);
  EXPECT_DOUBLE_EQ(cue->top_percent, 5.0);
  EXPECT_DOUBLE_EQ(cue->bottom_percent, 10.0);
  EXPECT_FALSE(group_cue({line({})}, group, 1080));
}

// Screens that say the same make one cue, whatever their confidences.
TEST(CueLayout, SameTextIgnoresConfidence) {
  Cue a(0, 0, "Hi");
  a.lines = {line({{"Hi", false}}, 90.0f)};
  Cue b = a;
  b.lines[0].confidence = 50.0f;
  b.confidence = 50.0f;
  EXPECT_TRUE(same_text({a}, {b}));
  b.lines[0].spans[0].italic = true;
  EXPECT_FALSE(same_text({a}, {b}));
  Cue c = a;
  c.placement = CuePlacement::Top;
  EXPECT_FALSE(same_text({a}, {c}));
  EXPECT_FALSE(same_text({a}, {a, a}));
}

}  // namespace
}  // namespace capsift::ocr
