// Lossless edits of a track: every segment's times, the rewritten PCS and
// WDS fields, and every other byte as read.
#include "capsift/edit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capsift/byte_source.hpp"
#include "capsift/payload.hpp"
#include "synth/pgs.hpp"

namespace capsift {
namespace {

using synth::Bytes;

constexpr std::uint64_t kSecond = 90'000;

// Three display sets at 1 s, 3 s and 5 s: an Epoch Start showing two
// objects in two windows, a Normal one showing the first object forced, and
// one that clears the screen. Every segment has a PTS and DTS of its own.
const std::vector<synth::WdsWindow> kWindows = {{0, 100, 900, 800, 150}, {1, 200, 50, 600, 100}};
// The second object is cropped and carries a flag bit no edit touches.
const std::vector<std::vector<synth::PcsObject>> kObjects = {
    {{0, 0, 0x00, 150, 910}, {1, 1, 0x81, 210, 60}}, {{0, 0, 0x40, 150, 910}}, {}};
const std::uint8_t kStates[] = {0x80, 0x00, 0x00};

PgsSegment segment(SegmentType type, std::uint64_t pts, std::uint64_t dts, Bytes payload) {
  return PgsSegment{std::move(payload), pts, dts, type};
}

Bytes pcs_of(std::size_t set, std::uint16_t width, std::uint16_t height, std::uint8_t rate,
             const std::vector<synth::PcsObject>& objects,
             std::optional<std::uint8_t> state = std::nullopt) {
  return synth::pcs_with(width, height, rate, state.value_or(kStates[set]), objects);
}

std::vector<DisplaySet> fixture() {
  std::vector<DisplaySet> sets;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint64_t t = (1 + 2 * i) * kSecond;
    DisplaySet set;
    set.pts = t;
    set.pts_ms = static_cast<double>(t) / 90.0;
    set.composition_state = i == 0 ? CompositionState::EpochStart : CompositionState::Normal;
    set.segments.push_back(
        segment(SegmentType::Pcs, t, t - 5001, pcs_of(i, 1920, 1080, 0x10, kObjects[i])));
    set.segments.push_back(segment(SegmentType::Wds, t, t - 4999, synth::wds_with(kWindows)));
    set.segments.push_back(segment(SegmentType::Pds, t - 3, t - 7001,
                                   Bytes{0x00, static_cast<std::uint8_t>(i), 1, 2, 3, 4, 5}));
    if (i == 0) {
      set.segments.push_back(segment(SegmentType::Ods, t - 2000, t - 10'001,
                                     synth::ods_with(0, 700, 120, Bytes{1, 2, 3})));
      set.segments.push_back(
          segment(SegmentType::Ods, t - 1000, t - 9'000, synth::ods_with(1, 500, 80, Bytes{4, 5})));
    }
    set.segments.push_back(segment(SegmentType::End, t, t, {}));
    sets.push_back(std::move(set));
  }
  return sets;
}

struct Edited {
  std::vector<DisplaySet> sets;
  std::uint64_t dropped = 0;
};

Result<Edited> run(const Edit& edit, const std::vector<DisplaySet>& input) {
  auto editor = TrackEditor::create(edit);
  if (!editor) return fail(editor.error());
  Edited out;
  const TrackEditor::Emit keep = [&](const DisplaySetView& set) -> Result<void> {
    out.sets.push_back(set.to_owned());
    return {};
  };
  for (const DisplaySet& set : input) {
    const std::vector<PgsSegmentView> views(set.segments.begin(), set.segments.end());
    auto r = editor->push({views, set.pts, set.pts_ms, set.composition_state}, keep);
    if (!r) return fail(r.error());
  }
  if (auto r = editor->finish(keep); !r) return fail(r.error());
  out.dropped = editor->dropped();
  return out;
}

struct Case {
  std::string name;
  Edit edit;
  std::function<std::int64_t(std::int64_t)> time;  // the exact new time of a tick
  std::vector<std::size_t> kept;                   // the input sets in the output
  std::uint64_t dropped = 0;
  std::uint16_t width = 1920;
  std::uint16_t height = 1080;
  std::uint8_t rate = 0x10;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> windows = {{100, 900}, {200, 50}};
  std::vector<std::size_t> forced_sets;  // whose objects get edit.forced
  // When the first kept set, a Normal one, follows dropped ones: the
  // (input set, segment) each of its segments is copied from, made an Epoch
  // Start that carries what it shows.
  std::vector<std::pair<std::size_t, std::size_t>> whole;
};

std::int64_t same(std::int64_t t) {
  return t;
}

// Nearest tick of n / d, halves upward (d > 0, n >= 0).
std::int64_t nearest(std::int64_t n, std::int64_t d) {
  return (2 * n + d) / (2 * d);
}

Edit with(const std::function<void(Edit&)>& set) {
  Edit e;
  set(e);
  return e;
}

VideoRate rate(std::string_view name) {
  return *video_rate_named(name);
}

// The three kinds of case: times, the picture, forced flags; each leaves
// the other fields as read.
Case retimed(std::string name, Edit edit, std::function<std::int64_t(std::int64_t)> time,
             std::vector<std::size_t> kept = {0, 1, 2}, std::uint64_t dropped = 0,
             std::uint8_t rate = 0x10) {
  Case c;
  c.name = std::move(name);
  c.edit = std::move(edit);
  c.time = std::move(time);
  c.kept = std::move(kept);
  c.dropped = dropped;
  c.rate = rate;
  return c;
}

Case pictured(std::string name, Edit edit, std::uint16_t width, std::uint16_t height,
              std::vector<std::pair<std::uint16_t, std::uint16_t>> windows) {
  Case c = retimed(std::move(name), std::move(edit), same);
  c.width = width;
  c.height = height;
  c.windows = std::move(windows);
  return c;
}

Case made_whole(Case c, std::vector<std::pair<std::size_t, std::size_t>> whole) {
  c.whole = std::move(whole);
  return c;
}

Case flagged(std::string name, Edit edit, std::vector<std::size_t> forced_sets) {
  Case c = retimed(std::move(name), std::move(edit), same);
  c.forced_sets = std::move(forced_sets);
  return c;
}

std::vector<Case> cases() {
  const auto shift = [](std::int64_t by) { return with([by](Edit& e) { e.shift = by; }); };
  const auto fps = [](std::string_view from, std::string_view to) {
    return with([=](Edit& e) { e.fps = RateChange{rate(from), rate(to)}; });
  };
  const auto by = [](std::int64_t ticks) { return [ticks](std::int64_t t) { return t + ticks; }; };
  Edit rate_then_shift = fps("24", "59.94");
  rate_then_shift.shift = kSecond;
  return {
      retimed("Shift", shift(2 * kSecond), by(2 * kSecond)),
      retimed("ShiftBackKeepsTheSubtitleOnScreenAtZero", shift(-2 * kSecond), by(-2 * kSecond)),
      // The set at zero shows object 0 of the dropped set's epoch: it carries
      // its own windows and palette and that object's ODS.
      made_whole(retimed("ShiftBackDropsSetsReplacedBeforeZero", shift(-4 * kSecond),
                         by(-4 * kSecond), {1, 2}, 1),
                 {{1, 0}, {1, 1}, {1, 2}, {0, 3}, {1, 3}}),
      // Dropped at zero exactly; the set after it starts the output.
      made_whole(
          retimed("ShiftToZeroDropsTheSetThere", shift(-3 * kSecond), by(-3 * kSecond), {1, 2}, 1),
          {{1, 0}, {1, 1}, {1, 2}, {0, 3}, {1, 3}}),
      retimed("ShiftBackDropsEverythingBeforeZero", shift(-6 * kSecond), by(-6 * kSecond), {}, 3),
      retimed(
          "FilmToPal", fps("23.976", "25"),
          [](std::int64_t t) { return nearest(t * 24000, 1001 * 25); }, {0, 1, 2}, 0, 0x30),
      retimed(
          "PalToFilm", fps("25", "23.976"),
          [](std::int64_t t) { return nearest(t * 25 * 1001, 24000); }, {0, 1, 2}, 0, 0x10),
      retimed(
          "RateThenShift", rate_then_shift,
          [](std::int64_t t) { return nearest(t * 24 * 1001, 60000) + kSecond; }, {0, 1, 2}, 0,
          0x70),
      retimed("SyncByTwoPoints", with([](Edit& e) {
                e.sync = SyncPoints{kSecond, 2 * kSecond, 5 * kSecond, 10 * kSecond};
              }),
              [](std::int64_t t) { return 2 * kSecond + (t - kSecond) * 2; }),
      // 880 lines: window 0 ends past the frame and comes back with an 18-line
      // margin; window 1 starts above it and comes down to the margin (the
      // two span 1000 lines, more than the frame, so each moves alone).
      pictured("CropBars", with([](Edit& e) {
                 e.crop_top = 100;
                 e.crop_bottom = 100;
               }),
               1920, 880, {{100, 880 - 18 - 150}, {200, 18}}),
      // Both windows fit the frame together: they move back together.
      pictured("MoveDownKeptInsideWithMargin", with([](Edit& e) { e.move_y = 200; }), 1920, 1080,
               {{100, 1080 - 22 - 150}, {200, 250 - 192}}),
      pictured("MoveUpInsideStaysWhereMoved", with([](Edit& e) { e.move_y = -40; }), 1920, 1080,
               {{100, 860}, {200, 10}}),
      // 240 columns and 140 lines off each side; margins of 29 and 16. The
      // windows fit together across and move together; not down.
      pictured("CentredCrop", with([](Edit& e) {
                 e.crop_width = 1440;
                 e.crop_height = 800;
               }),
               1440, 800, {{29, 800 - 16 - 150}, {129, 16}}),
      flagged("ForcedSetInRange", with([](Edit& e) {
                e.forced = true;
                e.forced_to = 2 * kSecond;
              }),
              {0}),
      flagged("ForcedClearEverywhere", with([](Edit& e) { e.forced = false; }), {0, 1, 2}),
  };
}

class EditCase : public ::testing::TestWithParam<Case> {};

TEST_P(EditCase, RewritesTimesAndFieldsAndKeepsEveryOtherByte) {
  const Case& c = GetParam();
  const std::vector<DisplaySet> input = fixture();
  auto edited = run(c.edit, input);
  ASSERT_TRUE(edited) << edited.error().to_string();
  EXPECT_EQ(edited->dropped, c.dropped);
  ASSERT_EQ(edited->sets.size(), c.kept.size());
  const auto moved = [&](std::uint64_t t) {
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(c.time(static_cast<std::int64_t>(t)), 0));
  };
  for (std::size_t k = 0; k < c.kept.size(); ++k) {
    const std::size_t i = c.kept[k];
    const DisplaySet& in = input[i];
    const DisplaySet& out = edited->sets[k];
    SCOPED_TRACE("input display set " + std::to_string(i));
    EXPECT_EQ(out.pts, moved(in.pts));
    const bool whole = k == 0 && !c.whole.empty();
    EXPECT_EQ(out.composition_state, whole ? CompositionState::EpochStart : in.composition_state);
    std::vector<std::pair<std::size_t, std::size_t>> from = c.whole;
    if (!whole) {
      from.clear();
      for (std::size_t s = 0; s < in.segments.size(); ++s) from.emplace_back(i, s);
    }
    ASSERT_EQ(out.segments.size(), from.size());

    std::vector<synth::WdsWindow> windows = kWindows;
    std::vector<synth::PcsObject> objects = kObjects[i];
    for (std::size_t w = 0; w < windows.size(); ++w) {
      for (synth::PcsObject& o : objects) {
        if (o.window != windows[w].id) continue;
        o.x = static_cast<std::uint16_t>(o.x + c.windows[w].first - windows[w].x);
        o.y = static_cast<std::uint16_t>(o.y + c.windows[w].second - windows[w].y);
      }
      windows[w].x = c.windows[w].first;
      windows[w].y = c.windows[w].second;
    }
    if (std::ranges::find(c.forced_sets, i) != c.forced_sets.end()) {
      for (synth::PcsObject& o : objects) {
        o.flags = *c.edit.forced ? (o.flags | 0x40) : (o.flags & ~0x40);
      }
    }
    for (std::size_t s = 0; s < from.size(); ++s) {
      const PgsSegment& a = input[from[s].first].segments[from[s].second];
      const PgsSegment& b = out.segments[s];
      // What a display set made whole carries is timed as its composition.
      const PgsSegment& timed = whole ? in.segments.front() : a;
      EXPECT_EQ(b.segment_type, a.segment_type);
      EXPECT_EQ(b.pts, moved(timed.pts)) << "segment " << s;
      EXPECT_EQ(b.dts, moved(timed.dts)) << "segment " << s;
      EXPECT_LE(b.dts, b.pts);
      switch (a.segment_type) {
        case SegmentType::Pcs:
          EXPECT_EQ(b.payload, pcs_of(i, c.width, c.height, c.rate, objects,
                                      whole ? std::optional<std::uint8_t>(0x80) : std::nullopt));
          break;
        case SegmentType::Wds:
          EXPECT_EQ(b.payload, synth::wds_with(windows));
          break;
        default:
          EXPECT_EQ(b.payload, a.payload) << "segment " << s;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, EditCase, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(TrackEditor, FailsNamingTheDisplaySetWhatDoesNotFit) {
  const struct {
    Edit edit;
    std::string message;
  } cases[] = {
      {with([](Edit& e) {
         e.crop_width = 700;
         e.crop_height = 800;
       }),
       "encoding error: display set 0 at 1000.000 ms: window 0 is 800x150, larger than the "
       "700x800 frame"},
      {with([](Edit& e) { e.crop_bottom = 960; }),
       "encoding error: display set 0 at 1000.000 ms: window 0 is 800x150, larger than the "
       "1920x120 frame"},
      {with([](Edit& e) {
         e.crop_top = 540;
         e.crop_bottom = 540;
       }),
       "encoding error: display set 0 at 1000.000 ms: cropping 1080 lines leaves nothing of the "
       "1920x1080 video"},
      {with([](Edit& e) {
         e.crop_width = 2000;
         e.crop_height = 800;
       }),
       "encoding error: display set 0 at 1000.000 ms: the crop to 2000x800 is larger than the "
       "1920x1080 video"},
  };
  for (const auto& c : cases) {
    auto edited = run(c.edit, fixture());
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().to_string(), c.message);
  }
}

TEST(TrackEditor, ObjectLargerThanTheFrameIsAnError) {
  std::vector<DisplaySet> input = fixture();
  // Without its WDS, the first object (700x120) meets the 1920x100 frame.
  auto& segments = input[0].segments;
  segments.erase(segments.begin() + 1);
  auto edited = run(with([](Edit& e) { e.crop_bottom = 980; }), input);
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error().to_string(),
            "encoding error: display set 0 at 1000.000 ms: object 0 is 700x120, larger than the "
            "1920x100 frame");
}

TEST(TrackEditor, MovesAnObjectOutsideItsWindowInsideTheFrame) {
  // Object 0 (700x120) at y 1000 lies below its window (900 to 1050). A
  // crop of 100 lines brings the window up to 980 - 20 - 150 = 810 and the
  // object with it to 910, still below the 980-line frame: it moves up to
  // 980 - 20 - 120 = 840 on its own. Object 1 (cropped) stays in its window.
  std::vector<DisplaySet> input = fixture();
  std::vector<synth::PcsObject> objects = kObjects[0];
  objects[0].y = 1000;
  input[0].segments[0].payload = pcs_of(0, 1920, 1080, 0x10, objects);
  auto edited = run(with([](Edit& e) { e.crop_bottom = 100; }), input);
  ASSERT_TRUE(edited) << edited.error().to_string();
  const auto pcs = PcsData::parse(edited->sets[0].segments[0].payload);
  ASSERT_TRUE(pcs);
  ASSERT_EQ(pcs->objects.size(), 2u);
  EXPECT_EQ(pcs->objects[0].x, 150);
  EXPECT_EQ(pcs->objects[0].y, 840);
  EXPECT_EQ(pcs->objects[1].x, 210);
  EXPECT_EQ(pcs->objects[1].y, 60);
}

TEST(EditProblem, NamesValuesThatCannotApply) {
  const struct {
    Edit edit;
    std::optional<std::string> problem;
  } cases[] = {
      {Edit{}, std::nullopt},
      {with([](Edit& e) {
         e.sync = SyncPoints{10, 20, 10, 30};
       }),
       "the sync points must be at different times"},
      {with([](Edit& e) {
         e.sync = SyncPoints{10, 20, 30, 5};
       }),
       "the sync must keep the display sets in their order"},
      {with([](Edit& e) {
         e.sync = SyncPoints{30, 40, 10, 20};
       }),
       std::nullopt},
      {with([](Edit& e) { e.shift = kMaxEditTicks + 1; }), "the shift is too large"},
      {with([](Edit& e) {
         e.crop_top = 1;
         e.crop_width = 10;
         e.crop_height = 10;
       }),
       "a crop by lines and a crop to a size cannot be combined"},
      {with([](Edit& e) { e.crop_width = 10; }), "a centred crop needs a width and a height"},
      {with([](Edit& e) {
         e.forced = true;
         e.forced_from = 5;
         e.forced_to = 4;
       }),
       "the forced range ends before it starts"},
  };
  for (const auto& c : cases) EXPECT_EQ(edit_problem(c.edit), c.problem);
}

TEST(TrackEditor, RoundsOnceToTheNearestTick) {
  const struct {
    Edit edit;
    std::uint64_t in;
    std::int64_t out;
  } cases[] = {
      // 1001 * 25 / 24000 = 1.04270833...: 24000 ticks become 25025.
      {with([](Edit& e) {
         e.fps = RateChange{rate("25"), rate("23.976")};
       }),
       24000, 25025},
      // 1 * 24000 / 25025 = 0.959...; 0.5 and more round up.
      {with([](Edit& e) {
         e.fps = RateChange{rate("23.976"), rate("25")};
       }),
       1, 1},
      // Halves go up, below zero too: -1.5 -> -1 (the sync halves the time).
      {with([](Edit& e) {
         e.sync = SyncPoints{0, -2, 2, -1};
       }),
       1, -1},
      {with([](Edit& e) {
         e.sync = SyncPoints{0, 0, 2, 1};
       }),
       1, 1},
      {with([](Edit& e) {
         e.sync = SyncPoints{0, 0, 2, 1};
       }),
       3, 2},
      // One rounding for the whole map: 24/25 of 13 is 12.48, plus a
      // shift of 0 stays 12.
      {with([](Edit& e) {
         e.fps = RateChange{rate("24"), rate("25")};
       }),
       13, 12},
  };
  for (const auto& c : cases) {
    auto editor = TrackEditor::create(c.edit);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->map_time(c.in), c.out) << c.in;
  }
}

TEST(WriteEditedTrackSup, WritesTheEditedTrackAndCountsWhatWasDropped) {
  Bytes sup;
  for (const DisplaySet& set : fixture()) {
    for (const PgsSegment& s : set.segments) s.append_to(sup);
  }
  auto ex = Extractor::open(memory_source(sup));
  ASSERT_TRUE(ex);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const Edit edit = with([](Edit& e) { e.shift = -4 * kSecond; });
  auto written = write_edited_track_sup(std::move(*ex), 0, edit, ::fileno(file));
  ASSERT_TRUE(written) << written.error().to_string();
  EXPECT_EQ(written->dropped, 1u);
  EXPECT_EQ(written->display_sets, 2u);
  EXPECT_FALSE(written->input_error);

  Bytes expected;
  const auto edited = run(edit, fixture());
  for (const DisplaySet& set : edited->sets) {
    for (const PgsSegment& s : set.segments) s.append_to(expected);
  }
  Bytes out(expected.size() + 1);
  std::rewind(file);
  out.resize(std::fread(out.data(), 1, out.size(), file));
  std::fclose(file);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(written->bytes, expected.size());
}

}  // namespace
}  // namespace capsift
