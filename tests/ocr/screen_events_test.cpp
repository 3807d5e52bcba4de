#include "screen_events.hpp"

#include <gtest/gtest.h>

#include "capsift/builder.hpp"

namespace capsift::ocr {
namespace {

constexpr std::uint64_t kTicksPerMs = 90;

PdsData palette(std::uint8_t alpha) {
  return {0, 0, {{1, 235, 128, 128, alpha}, {2, 16, 128, 128, alpha}}};
}

ObjectBitmap object(std::uint16_t id, std::uint8_t fill) {
  return {id, 0, 4, 2, {2, fill, fill, 2, 2, fill, fill, 2}};
}

// A display set at `ms` showing `shown` (id, y) with `state`, defining
// `objects` and, unless nothing, a palette of opacity `alpha`.
DisplaySet set_at(double ms, CompositionState state,
                  std::vector<std::pair<std::uint16_t, std::uint16_t>> shown,
                  std::vector<ObjectBitmap> objects, std::optional<std::uint8_t> alpha,
                  bool palette_only = false) {
  PcsData pcs;
  pcs.video_width = 1920;
  pcs.video_height = 1080;
  pcs.composition_state = state;
  pcs.palette_only = palette_only;
  for (auto [id, y] : shown) pcs.objects.push_back({id, 0, 100, y, std::nullopt, false});
  const auto pts = static_cast<std::uint64_t>(ms) * kTicksPerMs;
  auto builder = DisplaySetBuilder(pts, pts).pcs(pcs);
  if (alpha) builder = std::move(builder).palette(palette(*alpha));
  for (auto& o : objects) builder = std::move(builder).object(std::move(o));
  auto set = std::move(builder).build();
  EXPECT_TRUE(set);
  return *set;
}

TEST(ScreenEvents, EventsRunFromShowingToClearingOrReplacing) {
  using enum CompositionState;
  ScreenEvents screens;
  std::vector<ScreenEvent> events;
  const auto push = [&](const DisplaySet& set) {
    if (auto e = screens.push(set)) events.push_back(std::move(*e));
  };
  push(set_at(1000, EpochStart, {{1, 900}}, {object(1, 1)}, 128));
  // A fade to full opacity and back: the event goes on, with the most
  // opaque palette.
  push(set_at(1500, Normal, {{1, 900}}, {}, 255, true));
  push(set_at(2000, Normal, {{1, 900}}, {}, 64, true));
  push(set_at(3000, Normal, {}, {}, std::nullopt));  // clears
  // Object 1 from earlier in the epoch, object 2 new and higher up.
  push(set_at(4000, Normal, {{1, 900}, {2, 100}}, {object(2, 1)}, 255));
  // An acquisition point sends both again, unchanged.
  push(set_at(5000, AcquisitionPoint, {{1, 900}, {2, 100}}, {object(1, 1), object(2, 1)}, 255));
  // A new epoch forgets object 1: a composition naming it shows nothing.
  push(set_at(6000, EpochStart, {{1, 900}}, {}, 255));
  EXPECT_FALSE(screens.finish(5000));

  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].start_ms, 1000);
  EXPECT_EQ(events[0].end_ms, 3000);
  EXPECT_EQ(events[0].palette.entries.front().alpha, 255);
  EXPECT_EQ(events[1].start_ms, 4000);
  EXPECT_EQ(events[1].end_ms, 5000);
  ASSERT_EQ(events[1].objects.size(), 2u);
  EXPECT_EQ(events[1].objects[0].y, 100);  // top to bottom
  EXPECT_EQ(events[1].objects[1].bitmap, events[0].objects[0].bitmap);
  EXPECT_EQ(events[2].start_ms, 5000);
  EXPECT_EQ(events[2].end_ms, 6000);
  EXPECT_TRUE(same_picture(events[1], events[2]));
  EXPECT_FALSE(same_picture(events[0], events[1]));
}

TEST(ScreenEvents, PicturesDifferInContentPlaceCropOrColour) {
  using enum CompositionState;
  ScreenEvents screens;
  screens.push(set_at(0, EpochStart, {{1, 900}}, {object(1, 1)}, 255));
  const auto base = screens.push(set_at(1000, AcquisitionPoint, {{1, 900}}, {object(1, 1)}, 255));
  ASSERT_TRUE(base);
  const auto next = screens.finish(1000);
  ASSERT_TRUE(next);
  EXPECT_TRUE(same_picture(*base, *next));
  ScreenEvent other = *next;
  other.objects[0].y = 901;
  EXPECT_FALSE(same_picture(*base, other));
  other = *next;
  other.objects[0].crop = CropRect{0, 0, 2, 2};
  EXPECT_FALSE(same_picture(*base, other));
  other = *next;
  other.palette.entries[0].luminance = 200;
  EXPECT_FALSE(same_picture(*base, other));
  other = *next;
  auto changed = std::make_shared<Bitmap>(*other.objects[0].bitmap);
  changed->ids[1] = 2;
  other.objects[0].bitmap = changed;
  EXPECT_FALSE(same_picture(*base, other));
  EXPECT_EQ(next->end_ms, 2000);  // still on screen at the end: open_ms long
}

}  // namespace
}  // namespace capsift::ocr
