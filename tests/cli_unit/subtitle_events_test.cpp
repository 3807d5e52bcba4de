#include "images/subtitle_events.hpp"

#include <gtest/gtest.h>

#include "capsift/builder.hpp"

namespace capsift::cli {
namespace {

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kClear{};

// Palette 0: entry 1 white, entry 2 a dark red, entry 0 transparent.
PdsData palette(std::uint8_t version, std::uint8_t red_y = 81) {
  return PdsData{
      0, version, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}, {2, red_y, 240, 90, 255}}};
}

Rgba red(std::uint8_t red_y = 81) {
  PdsData p{0, 0, {{2, red_y, 240, 90, 255}}};
  return palette_rgba(p, ColorMatrix::Bt709)[2];
}

// A w x h object whose pixel (x, y) is entry 1 on even columns, 2 on odd.
ObjectBitmap columns(std::uint16_t id, std::uint16_t w, std::uint16_t h) {
  std::vector<std::uint8_t> pixels;
  for (std::uint16_t y = 0; y < h; ++y) {
    for (std::uint16_t x = 0; x < w; ++x) pixels.push_back(x % 2 == 0 ? 1 : 2);
  }
  return {id, 0, w, h, std::move(pixels)};
}

PcsData composition(CompositionState state, std::vector<CompositionObject> objects,
                    bool palette_only = false) {
  PcsData pcs;
  pcs.video_width = 1920;
  pcs.video_height = 1080;
  pcs.composition_state = state;
  pcs.palette_only = palette_only;
  pcs.objects = std::move(objects);
  return pcs;
}

DisplaySet built(DisplaySetBuilder builder) {
  auto set = std::move(builder).build();
  EXPECT_TRUE(set);
  return std::move(*set);
}

TEST(SubtitleEvents, FollowsAnEpochFromStartToClear) {
  // Two objects: 4 x 2 at (100, 900), and 6 x 3 cropped to its columns 1-3,
  // rows 1-2, placed at (110, 896).
  const std::vector<CompositionObject> two{
      {1, 0, 100, 900, std::nullopt, false},
      {2, 1, 110, 896, CropRect{1, 1, 3, 2}, true},
  };
  const WdsData windows{{{0, 100, 900, 4, 2}, {1, 110, 896, 3, 2}}};
  EventTracker tracker;
  // Epoch start: the event begins.
  EXPECT_FALSE(tracker.push(built(DisplaySetBuilder(90'000, 0)
                                      .pcs(composition(CompositionState::EpochStart, two))
                                      .wds(windows)
                                      .palette(palette(0))
                                      .object(columns(1, 4, 2))
                                      .object(columns(2, 6, 3)))));
  ASSERT_TRUE(tracker.first_composition());
  // The same screen again from an acquisition point: the event goes on.
  EXPECT_FALSE(tracker.push(built(DisplaySetBuilder(180'000, 0)
                                      .pcs(composition(CompositionState::AcquisitionPoint, two))
                                      .wds(windows)
                                      .palette(palette(0))
                                      .object(columns(1, 4, 2))
                                      .object(columns(2, 6, 3)))));
  // A palette update changes the colours: the first event ends.
  auto first = tracker.push(built(DisplaySetBuilder(270'000, 0)
                                      .pcs(composition(CompositionState::Normal, two, true))
                                      .palette(palette(1, 120))));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->start_pts, 90'000u);
  EXPECT_EQ(first->end_pts, 270'000u);
  EXPECT_EQ(first->x, 100);
  EXPECT_EQ(first->y, 896);
  EXPECT_TRUE(first->forced);
  // The union: x 100..112, y 896..901 (13 x 6).
  ASSERT_EQ(first->image.width, 13u);
  ASSERT_EQ(first->image.height, 6u);
  const auto at = [&](const SubtitleEvent& e, std::uint32_t x, std::uint32_t y) {
    return e.image.pixels[(y - e.y) * e.image.width + (x - e.x)];
  };
  EXPECT_EQ(at(*first, 100, 900), kWhite);
  EXPECT_EQ(at(*first, 101, 901), red());
  EXPECT_EQ(at(*first, 103, 900), red());
  EXPECT_EQ(at(*first, 100, 896), kClear);  // between the objects
  EXPECT_EQ(at(*first, 105, 899), kClear);
  // The cropped object: its columns 1 to 3 (red, white, red), rows 1 and 2.
  EXPECT_EQ(at(*first, 110, 896), red());
  EXPECT_EQ(at(*first, 111, 897), kWhite);
  EXPECT_EQ(at(*first, 112, 897), red());
  EXPECT_EQ(at(*first, 112, 898), kClear);  // below the crop's 2 rows

  // A Normal composition showing one of the epoch's objects alone.
  auto second = tracker.push(built(
      DisplaySetBuilder(360'000, 0)
          .pcs(composition(CompositionState::Normal, {{1, 0, 100, 900, std::nullopt, false}}))));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->start_pts, 270'000u);
  EXPECT_EQ(at(*second, 101, 900), red(120));
  // The clear ends the last event; nothing is open afterwards.
  auto third = tracker.push(
      built(DisplaySetBuilder(450'000, 0).pcs(composition(CompositionState::Normal, {}))));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->start_pts, 360'000u);
  EXPECT_EQ(third->end_pts, 450'000u);
  EXPECT_FALSE(third->forced);
  EXPECT_EQ(third->image.width, 4u);
  EXPECT_EQ(third->image.height, 2u);
  EXPECT_FALSE(tracker.finish(900'000));
}

TEST(SubtitleEvents, ANewEpochForgetsTheOldObjects) {
  EventTracker tracker;
  const std::vector<CompositionObject> one{{1, 0, 0, 0, std::nullopt, false}};
  tracker.push(built(DisplaySetBuilder(0, 0)
                         .pcs(composition(CompositionState::EpochStart, one))
                         .palette(palette(0))
                         .object(columns(1, 2, 2))));
  // Object 1 belongs to the old epoch: this shows nothing and ends the event.
  auto ended = tracker.push(
      built(DisplaySetBuilder(9'000, 0).pcs(composition(CompositionState::EpochStart, one))));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->end_pts, 9'000u);
  EXPECT_FALSE(tracker.finish(20'000));
}

// An event the stream never clears: cut by a range's end it ends there;
// where the stream just ends it lasts kOpenEventMs, as ocr's cues do.
TEST(SubtitleEvents, AnOpenEventEndsWhereTheRangeEndsOrLastsItsOpenTime) {
  const std::vector<CompositionObject> one{{1, 0, 5, 6, std::nullopt, false}};
  const auto start = [&] {
    return built(DisplaySetBuilder(9'000, 0)
                     .pcs(composition(CompositionState::EpochStart, one))
                     .palette(palette(0))
                     .object(columns(1, 2, 2)));
  };
  {
    EventTracker tracker;
    tracker.push(start());
    const auto last = tracker.finish(std::nullopt);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->start_pts, 9'000u);
    EXPECT_EQ(last->end_pts, 9'000u + 450'000u);
  }
  {
    EventTracker tracker;
    tracker.push(start());
    EXPECT_FALSE(tracker.finish(9'000));
  }
  EventTracker tracker;
  tracker.push(start());
  const auto last = tracker.finish(18'000);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->start_pts, 9'000u);
  EXPECT_EQ(last->end_pts, 18'000u);
  EXPECT_EQ(last->x, 5);
  EXPECT_EQ(last->y, 6);
}

TEST(SubtitleEvents, AFullyTransparentScreenShowsNothing) {
  EventTracker tracker;
  ObjectBitmap blank{1, 0, 3, 3, std::vector<std::uint8_t>(9, 0)};
  EXPECT_FALSE(tracker.push(
      built(DisplaySetBuilder(0, 0)
                .pcs(composition(CompositionState::EpochStart, {{1, 0, 0, 0, std::nullopt, false}}))
                .palette(palette(0))
                .object(blank))));
  EXPECT_FALSE(tracker.finish(90'000));
}

// The picture is cut to the video frame: objects (or their parts) outside
// it are never seen, so two dots far apart cost no picture of the space
// between them, whatever video size the composition declares.
TEST(SubtitleEvents, ThePictureIsCutToTheFrame) {
  struct Case {
    const char* name;
    std::uint16_t video_width, video_height;
    std::vector<CompositionObject> objects;
    std::uint32_t width, height;  // of the picture
    std::uint16_t x, y;
  };
  const auto at = [](std::uint16_t id, std::uint16_t x, std::uint16_t y) {
    return CompositionObject{id, 0, x, y, std::nullopt, false};
  };
  const Case cases[] = {
      {"two dots in opposite corners",
       1920,
       1080,
       {at(1, 0, 0), at(2, 1919, 1079)},
       1920,
       1080,
       0,
       0},
      {"a dot outside the frame", 1920, 1080, {at(1, 7, 9), at(2, 60'000, 60'000)}, 1, 1, 7, 9},
      {"an object across the frame's corner", 1920, 1080, {at(3, 1917, 1078)}, 3, 2, 1917, 1078},
      {"a declared frame of 65535 x 65535",
       65'535,
       65'535,
       {at(1, 0, 0), at(2, 65'534, 65'534)},
       1,
       1,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcsData pcs = composition(CompositionState::EpochStart, c.objects);
    pcs.video_width = c.video_width;
    pcs.video_height = c.video_height;
    EventTracker tracker;
    tracker.push(built(DisplaySetBuilder(0, 0)
                           .pcs(std::move(pcs))
                           .palette(palette(0))
                           .object(columns(1, 1, 1))
                           .object(columns(2, 1, 1))
                           .object(columns(3, 8, 8))));
    const auto event = tracker.finish(90'000);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->image.width, c.width);
    EXPECT_EQ(event->image.height, c.height);
    EXPECT_EQ(event->image.pixels.size(), std::size_t{c.width} * c.height);
    EXPECT_EQ(event->x, c.x);
    EXPECT_EQ(event->y, c.y);
  }
  // Nothing of the object inside the frame: nothing is shown.
  PcsData pcs = composition(CompositionState::EpochStart, {at(1, 1920, 0)});
  EventTracker tracker;
  tracker.push(built(
      DisplaySetBuilder(0, 0).pcs(std::move(pcs)).palette(palette(0)).object(columns(1, 1, 1))));
  EXPECT_FALSE(tracker.finish(90'000));
}

}  // namespace
}  // namespace capsift::cli
