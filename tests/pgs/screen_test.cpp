// A Screen composes what a display set shows: each object placed, cut to
// its crop rectangle and to the video frame, coloured through the
// composition's palette, over the smallest region that holds them.
#include "capsift/screen.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "capsift/builder.hpp"

namespace capsift {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Palette 0 as 1080-line video colours it (BT.709): entry 1 opaque white,
// entry 2 black at half alpha, entry 3 defined fully transparent; every
// other entry is undefined, which is transparent as well.
constexpr Rgba W{255, 255, 255, 255};
constexpr Rgba B{0, 0, 0, 128};
constexpr Rgba T{};

PdsData palette() {
  return PdsData{0, 0, {{1, 235, 128, 128, 255}, {2, 16, 128, 128, 128}, {3, 16, 128, 128, 0}}};
}

CompositionObject placed(std::uint16_t id, std::uint16_t x, std::uint16_t y,
                         std::optional<CropRect> crop = std::nullopt, bool forced = false) {
  return CompositionObject{id, 0, x, y, crop, forced};
}

PcsData composition(CompositionState state, std::vector<CompositionObject> objects) {
  PcsData pcs;
  pcs.video_width = 1920;
  pcs.video_height = 1080;
  pcs.composition_state = state;
  pcs.objects = std::move(objects);
  return pcs;
}

DisplaySet display_set(PcsData pcs, std::vector<ObjectBitmap> objects, bool with_palette = true) {
  auto builder = DisplaySetBuilder(90'000, 0).pcs(std::move(pcs));
  if (with_palette) builder = std::move(builder).palette(palette());
  for (ObjectBitmap& o : objects) builder = std::move(builder).object(std::move(o));
  auto set = std::move(builder).build();
  EXPECT_TRUE(set) << set.error().to_string();
  return std::move(*set);
}

struct Shown {
  ScreenRegion region;
  std::vector<Rgba> pixels;  // region.width x region.height, row-major
  bool visible = true;
};

struct Case {
  std::string name;
  PcsData composition;
  std::vector<ObjectBitmap> objects;
  std::optional<Shown> shown;  // nothing: no region
};

std::vector<Case> cases() {
  constexpr auto kStart = CompositionState::EpochStart;
  // A 4 x 4 object of undefined entries but for (1, 2) white and (2, 2)
  // half black: the crop (1, 2, 2, 1) keeps exactly those two.
  Bytes framed(16, 0);
  framed[2 * 4 + 1] = 1;
  framed[2 * 4 + 2] = 2;
  return {
      {"two objects, the gap between them transparent",
       composition(kStart, {placed(1, 10, 20), placed(2, 13, 21)}),
       {{1, 0, 2, 1, {1, 2}}, {2, 0, 1, 2, {2, 1}}},
       Shown{{10, 20, 4, 3, false}, {W, B, T, T, T, T, T, B, T, T, T, W}}},
      {"a crop rectangle shows that part of the object at the object's position",
       composition(kStart, {placed(5, 100, 200, CropRect{1, 2, 2, 1})}),
       {{5, 0, 4, 4, framed}},
       Shown{{100, 200, 2, 1, false}, {W, B}}},
      {"a crop rectangle past the object is cut to it",
       composition(kStart, {placed(5, 100, 200, CropRect{2, 2, 9, 9})}),
       {{5, 0, 4, 4, framed}},
       Shown{{100, 200, 2, 2, false}, {B, T, T, T}}},
      {"an object partly outside the frame is cut to it; one wholly outside is left out",
       composition(kStart, {placed(1, 1919, 1079), placed(2, 1920, 5)}),
       {{1, 0, 2, 1, {1, 2}}, {2, 0, 1, 2, {1, 1}}},
       Shown{{1919, 1079, 1, 1, false}, {W}}},
      {"entries of alpha 0 and undefined entries are drawn, but nothing is visible",
       composition(kStart, {placed(1, 0, 0)}),
       {{1, 0, 3, 1, {3, 0, 9}}},
       Shown{{0, 0, 3, 1, false}, {T, T, T}, false}},
      {"a forced object makes the region forced",
       composition(kStart, {placed(1, 0, 0), placed(2, 5, 0, std::nullopt, true)}),
       {{1, 0, 1, 1, {1}}, {2, 0, 1, 1, {2}}},
       Shown{{0, 0, 6, 1, true}, {W, T, T, T, T, B}}},
      {"a composition with no object shows nothing", composition(kStart, {}), {}, std::nullopt},
      {"an object the composition places but no display set defined is left out",
       composition(kStart, {placed(1, 0, 0), placed(8, 50, 50)}),
       {{1, 0, 1, 1, {1}}},
       Shown{{0, 0, 1, 1, false}, {W}}},
  };
}

TEST(Screen, ComposesWhatADisplaySetShows) {
  for (Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Screen screen;
    ASSERT_TRUE(screen.push(display_set(c.composition, c.objects)));
    EXPECT_EQ(screen.composition(), c.composition);
    const auto region = screen.region();
    std::vector<Rgba> wrong_size(1);
    if (!c.shown) {
      EXPECT_FALSE(region);
      EXPECT_FALSE(screen.draw(wrong_size));
      continue;
    }
    ASSERT_TRUE(region);
    const ScreenRegion& want = c.shown->region;
    EXPECT_EQ(std::tuple(region->x, region->y, region->width, region->height, region->forced),
              std::tuple(want.x, want.y, want.width, want.height, want.forced));
    std::vector<Rgba> pixels(std::size_t{region->width} * region->height, Rgba{1, 2, 3, 4});
    EXPECT_EQ(screen.draw(pixels), c.shown->visible);
    EXPECT_EQ(pixels, c.shown->pixels);
    // A span of another size is not drawn into.
    if (pixels.size() != 1) {
      EXPECT_FALSE(screen.draw(wrong_size));
    }
  }
}

// Objects and palettes last for an epoch: a Normal composition shows what
// earlier display sets defined, and an Epoch Start forgets them.
TEST(Screen, KeepsObjectsAndPalettesForTheirEpoch) {
  Screen screen;
  ASSERT_TRUE(screen.push(
      display_set(composition(CompositionState::EpochStart, {}), {{1, 0, 2, 1, {1, 2}}})));
  EXPECT_FALSE(screen.region());

  ASSERT_TRUE(screen.push(
      display_set(composition(CompositionState::Normal, {placed(1, 7, 8)}), {}, false)));
  ASSERT_TRUE(screen.region());
  std::vector<Rgba> pixels(2);
  EXPECT_TRUE(screen.draw(pixels));
  EXPECT_EQ(pixels, (std::vector<Rgba>{W, B}));

  ASSERT_TRUE(screen.push(
      display_set(composition(CompositionState::EpochStart, {placed(1, 7, 8)}), {}, false)));
  EXPECT_FALSE(screen.region());
}

TEST(Screen, TakesNoDisplaySetWithoutAComposition) {
  Screen screen;
  EXPECT_FALSE(screen.push(DisplaySet{}));
  EXPECT_FALSE(screen.composition());
  EXPECT_FALSE(screen.region());
}

}  // namespace
}  // namespace capsift
