// The cue logic alone, with a fake engine that reads a picture's text from
// its width: no Tesseract model is needed. Each case is a track of display
// sets (show an object, replace it, repeat it at an acquisition point, fade
// it, clear it) and the cues it must give.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capsift/builder.hpp"
#include "capsift/ocr.hpp"
#include "capsift/threads.hpp"
#include "ink_image.hpp"

namespace capsift::ocr {
namespace {

constexpr std::uint16_t kHeight = 48;  // tall enough that the picture is not enlarged

// The text the fake engine reads from a picture as wide as the object.
const std::map<int, std::string> kTexts = {{100, "Hello"}, {200, "World"}, {300, ""}};

struct FakeEngines;

class WidthEngine final : public TextEngine {
 public:
  explicit WidthEngine(FakeEngines& engines) : engines_(engines) {}
  EngineText read(const GreyImage& image) override;

 private:
  FakeEngines& engines_;
};

// Engines that count the pictures they read; loading fails for the
// language "bad", and for any language once `loads_left` is used up. With
// `hold`, an engine reads nothing until a load has failed.
struct FakeEngines {
  std::atomic<int> reads = 0;
  std::atomic<int> loads_left = 1000;
  std::atomic<int> failed_loads = 0;
  bool hold = false;
  TextEngineLoader loader() {
    return [this](const std::filesystem::path&,
                  const std::string& languages) -> OcrResult<std::unique_ptr<TextEngine>> {
      if (languages == "bad" || loads_left-- <= 0) {
        ++failed_loads;
        failed_loads.notify_all();
        return fail(OcrError::recognition("no engine for " + languages));
      }
      return std::make_unique<WidthEngine>(*this);
    };
  }
};

EngineText WidthEngine::read(const GreyImage& image) {
  if (engines_.hold) engines_.failed_loads.wait(0);
  ++engines_.reads;
  const auto it = kTexts.find(image.width - 2 * kInkMargin);
  return {it == kTexts.end() ? "?" : it->second, {}};
}

enum class Step : std::uint8_t {
  Show,       // an Epoch Start showing an object `width` wide
  ShowOther,  // the same with one pixel less ink: another picture, the same text
  Repeat,     // an acquisition point sending the shown object again
  Fade,       // a palette update, the object half transparent
  Clear,      // a composition with no objects
};

struct Event {
  Step step;
  double ms;
  std::uint16_t width = 100;
};

std::vector<DisplaySet> track_of(const std::vector<Event>& events) {
  std::vector<DisplaySet> sets;
  std::uint16_t shown = 0;
  bool other = false;
  for (const Event& e : events) {
    const auto pts = static_cast<std::uint64_t>(e.ms * 90);
    PcsData pcs;
    pcs.video_width = 1920;
    pcs.video_height = 1080;
    PdsData palette{0, 0, {{1, 235, 128, 128, 255}}};
    DisplaySetBuilder builder(pts, pts);
    if (e.step == Step::Show || e.step == Step::ShowOther) {
      shown = e.width;
      other = e.step == Step::ShowOther;
    }
    if (e.step == Step::Clear) {
      shown = 0;
    } else {
      pcs.objects.push_back({1, 0, 0, 0, std::nullopt, false});
    }
    switch (e.step) {
      case Step::Show:
      case Step::ShowOther:
        pcs.composition_state = CompositionState::EpochStart;
        break;
      case Step::Repeat:
        pcs.composition_state = CompositionState::AcquisitionPoint;
        break;
      case Step::Fade:
        pcs.palette_only = true;
        palette = {0, 1, {{1, 235, 128, 128, 128}}};
        break;
      case Step::Clear:
        break;
    }
    builder = std::move(builder).pcs(pcs).palette(palette);
    if (e.step != Step::Fade && e.step != Step::Clear) {
      std::vector<std::uint8_t> ids(std::size_t{shown} * kHeight, 1);
      if (other) ids[0] = 0;
      builder = std::move(builder).object({1, 0, shown, kHeight, std::move(ids)});
    }
    auto set = std::move(builder).build();
    EXPECT_TRUE(set) << set.error().to_string();
    if (set) sets.push_back(std::move(*set));
  }
  return sets;
}

// The times and text of cues: what this file's cases are about.
std::vector<Cue> timed_text(const std::vector<Cue>& cues) {
  std::vector<Cue> out;
  for (const Cue& cue : cues) out.push_back({cue.start_ms, cue.end_ms, cue.text});
  return out;
}

OcrResult<std::vector<Cue>> read_cues(const std::vector<DisplaySet>& sets, const EnginePool& pool,
                                      std::string languages = "eng") {
  std::vector<Cue> cues;
  OcrOptions options;
  options.languages = std::move(languages);
  auto reader = CueReader::open(options, pool, [&](Cue&& cue) -> Result<void> {
    cues.push_back(std::move(cue));
    return {};
  });
  if (!reader) return fail(std::move(reader.error()));
  for (const DisplaySet& set : sets) {
    if (auto r = reader->push(set); !r) return fail(std::move(r.error()));
  }
  if (auto r = reader->finish(); !r) return fail(std::move(r.error()));
  return cues;
}

TEST(CueTiming, EventsBecomeCues) {
  constexpr double kOpen = CueReader::kOpenCueMs;
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<Cue> cues;
    int reads;  // pictures the engine is given
  };
  const std::vector<Case> cases = {
      {"shown then cleared", {{Step::Show, 1000}, {Step::Clear, 2000}}, {{1000, 2000, "Hello"}}, 1},
      {"replaced, then cleared",
       {{Step::Show, 1000}, {Step::Show, 2000, 200}, {Step::Clear, 3000}},
       {{1000, 2000, "Hello"}, {2000, 3000, "World"}},
       2},
      {"an acquisition point repeats the picture, which is not read again",
       {{Step::Show, 1000}, {Step::Repeat, 2000}, {Step::Clear, 3000}},
       {{1000, 3000, "Hello"}},
       1},
      {"a fade does not end the cue",
       {{Step::Show, 1000}, {Step::Fade, 1500}, {Step::Clear, 2000}},
       {{1000, 2000, "Hello"}},
       1},
      {"another picture of the same text right after extends the cue",
       {{Step::Show, 1000}, {Step::ShowOther, 2000}, {Step::Clear, 3000}},
       {{1000, 3000, "Hello"}},
       2},
      {"the same picture after a gap is a cue of its own, its text not read again",
       {{Step::Show, 1000}, {Step::Clear, 2000}, {Step::Show, 3000}, {Step::Clear, 4000}},
       {{1000, 2000, "Hello"}, {3000, 4000, "Hello"}},
       1},
      {"a picture without text gives no cue",
       {{Step::Show, 1000, 300}, {Step::Show, 2000}, {Step::Clear, 3000}},
       {{2000, 3000, "Hello"}},
       2},
      {"text still shown at the end gets the open length",
       {{Step::Show, 1000}},
       {{1000, 1000 + kOpen, "Hello"}},
       1},
      {"nothing shown, nothing read", {{Step::Clear, 1000}}, {}, 0},
  };
  for (const Case& c : cases) {
    for (const unsigned workers : {1u, 3u}) {
      FakeEngines engines;
      const EnginePool pool(workers, EnginePool::kPictureBytesInFlight, engines.loader());
      auto cues = read_cues(track_of(c.events), pool);
      ASSERT_TRUE(cues) << c.name << ": " << cues.error().to_string();
      EXPECT_EQ(timed_text(*cues), c.cues) << c.name << ", " << workers << " workers";
      EXPECT_EQ(engines.reads, c.reads) << c.name << ", " << workers << " workers";
    }
  }
}

// Many events, read by several workers in any order: the cues come out in
// time order, as one worker gives them.
TEST(CueTiming, CuesComeInTimeOrderWhateverTheWorkers) {
  std::vector<Event> events;
  for (int i = 0; i < 60; ++i) {
    events.push_back(
        {Step::Show, 1000.0 * (2 * i + 1), i % 3 == 0 ? std::uint16_t{200} : std::uint16_t{100}});
    events.push_back({Step::Clear, 1000.0 * (2 * i + 2)});
  }
  const auto sets = track_of(events);
  FakeEngines one_engine;
  auto serial =
      read_cues(sets, EnginePool(1, EnginePool::kPictureBytesInFlight, one_engine.loader()));
  ASSERT_TRUE(serial);
  ASSERT_EQ(serial->size(), 60u);
  FakeEngines many_engines;
  auto parallel =
      read_cues(sets, EnginePool(4, EnginePool::kPictureBytesInFlight, many_engines.loader()));
  ASSERT_TRUE(parallel);
  EXPECT_EQ(*parallel, *serial);
}

// An engine that will not load fails the open when the reader is opened,
// and ends the reading when a worker loads it later.
TEST(CueTiming, AnEngineThatWillNotLoadEndsTheReading) {
  const auto sets = track_of({{Step::Show, 1000}, {Step::Show, 2000, 200}, {Step::Clear, 3000}});
  {
    FakeEngines engines;
    auto cues =
        read_cues(sets, EnginePool(1, EnginePool::kPictureBytesInFlight, engines.loader()), "bad");
    ASSERT_FALSE(cues);
    EXPECT_EQ(cues.error().to_string(), "OCR: no engine for bad");
  }
  {
    FakeEngines engines;
    engines.loads_left = 1;  // the open's engine, then no more
    engines.hold = true;     // the first picture waits, so the other worker takes the second
    const EnginePool pool(2, EnginePool::kPictureBytesInFlight, engines.loader());
    std::vector<Cue> cues;
    auto reader = CueReader::open({}, pool, [&](Cue&& cue) -> Result<void> {
      cues.push_back(std::move(cue));
      return {};
    });
    ASSERT_TRUE(reader);
    OcrResult<void> result;
    for (const DisplaySet& set : sets) {
      result = reader->push(set);
      if (!result) break;
    }
    if (result) result = reader->finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "OCR: no engine for eng");
  }
}

// A pool's workers are its share of the thread budget: as many as it is
// given, or one per core for 0.
TEST(CueTiming, ThePoolsWorkersAreItsShareOfTheBudget) {
  FakeEngines engines;
  for (const unsigned share : {0u, 1u, 3u}) {
    const EnginePool pool(share, EnginePool::kPictureBytesInFlight, engines.loader());
    EXPECT_EQ(pool.workers(), thread_count(share)) << share;
  }
}

}  // namespace
}  // namespace capsift::ocr
