// capsift export and import, run as a user would: the BDN XML index and the
// PNG images checked against the display sets the library decodes, the
// round trip export -> import -> export, and the one error line of each
// kind of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "capsift/builder.hpp"
#include "capsift/decode.hpp"
#include "capsift/extractor.hpp"
#include "images/bdn_index.hpp"
#include "images/png.hpp"
#include "images/timecode.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace capsift::test {
namespace {

using cli::BdnIndex;
using cli::RgbaImage;

const std::string kData = CAPSIFT_TESTDATA;

std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

BdnIndex index_of(const std::filesystem::path& xml) {
  auto index = cli::read_bdn_index(text_of(xml));
  EXPECT_TRUE(index) << index.error();
  return index ? *index : BdnIndex{};
}

RgbaImage png_of(const std::filesystem::path& path) {
  auto image = cli::read_png_file(path);
  EXPECT_TRUE(image) << path << ": " << image.error().to_string();
  return image ? *image : RgbaImage{};
}

// A timecode worked out here from milliseconds: non-drop-frame, frames
// counted at the nominal rate, the time rounded to the nearest frame.
std::string timecode(double ms, double fps, int nominal) {
  const auto frame = static_cast<long long>(std::llround(ms / 1000.0 * fps));
  char text[96];
  const long long s = frame / nominal;
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60,
                frame % nominal);
  return text;
}

// What the decoded display sets of a sample say each event must be: a
// display set that shows objects starts one, the next display set ends it,
// except one that shows the very same screen again (the samples repeat a
// screen from an Acquisition Point: same composition objects, same bitmaps,
// same palette), which continues it.
struct ExpectedEvent {
  double start_ms = 0;
  double end_ms = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  // For an event of one object: its pixels through the palette.
  std::optional<RgbaImage> image;
};

std::vector<ExpectedEvent> decoded_events(const std::string& path, std::uint32_t track) {
  ExtractOptions options;
  options.tracks = {track};
  auto ex = Extractor::open(path, options);
  EXPECT_TRUE(ex);
  std::vector<ExpectedEvent> events;
  std::optional<ExpectedEvent> open;
  // The screen shown: composition objects, palette entries, bitmaps by id.
  std::vector<CompositionObject> shown;
  std::vector<PaletteEntry> palette;
  std::map<std::uint16_t, std::vector<std::uint8_t>> bitmaps;
  std::map<std::uint16_t, std::pair<std::uint16_t, std::uint16_t>> sizes;
  std::map<std::uint8_t, std::array<Rgba, 256>> colours;
  for (auto& item : *ex) {
    EXPECT_TRUE(item);
    const DecodedDisplaySet d = decode(item->display_set);
    if (!d.composition) continue;
    const PcsData& pcs = *d.composition;
    bool same = open && pcs.objects == shown;
    for (const DecodedPalette& p : d.palettes) {
      same = same && p.palette.entries == palette;
      palette = p.palette.entries;
      colours[p.palette.id] = p.rgba;
    }
    for (const DecodedObject& o : d.objects) {
      same = same && bitmaps[o.id] == o.pixels;
      bitmaps[o.id] = o.pixels;
      sizes[o.id] = {*o.width, *o.height};
    }
    shown = pcs.objects;
    if (same) continue;
    if (open) {
      open->end_ms = item->display_set.pts_ms;
      events.push_back(std::move(*open));
      open.reset();
    }
    if (pcs.objects.empty()) continue;
    open.emplace();
    open->start_ms = item->display_set.pts_ms;
    open->x = std::ranges::min(pcs.objects, {}, &CompositionObject::x).x;
    open->y = std::ranges::min(pcs.objects, {}, &CompositionObject::y).y;
    if (pcs.objects.size() == 1) {
      // One object, cut to its crop rectangle, through the palette.
      const CompositionObject& co = pcs.objects[0];
      const auto [width, height] = sizes[co.object_id];
      const CropRect crop = co.crop.value_or(CropRect{0, 0, width, height});
      const auto& rgba = colours[pcs.palette_id];
      RgbaImage image{crop.width, crop.height, {}};
      for (std::uint32_t y = crop.y; y < crop.y + crop.height; ++y) {
        for (std::uint32_t x = crop.x; x < crop.x + crop.width; ++x) {
          image.pixels.push_back(rgba[bitmaps[co.object_id][y * width + x]]);
        }
      }
      open->image = std::move(image);
    }
  }
  return events;
}

struct Sample {
  std::string file;
  std::vector<std::string> track_args;
  std::uint32_t track;
  std::string stem;
  std::string video_format;
  std::string rate;
  double fps;
  int nominal;
};

const Sample kSamples[] = {
    {"eng_1080p.sup", {}, 0, "eng_1080p", "1080p", "23.976", 24000.0 / 1001, 24},
    {"ger_720p.sup", {}, 0, "ger_720p", "720p", "23.976", 24000.0 / 1001, 24},
    {"fre_576p.sup", {}, 0, "fre_576p", "576i", "25", 25.0, 25},
    {"mkv/i_subtitles_only.mks",
     {"-t", "2"},
     2,
     "i_subtitles_only",
     "720p",
     "23.976",
     24000.0 / 1001,
     24},
};

RunResult export_to(const Sample& s, const std::filesystem::path& dir) {
  std::vector<std::string> args{"export", kData + "/" + s.file, "-o", dir.string()};
  args.insert(args.end(), s.track_args.begin(), s.track_args.end());
  return run_capsift(args);
}

TEST(Export, EventsEqualTheDecodedDisplaySets) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.file);
    const TempDir dir;
    const auto r = export_to(s, dir.path() / "out");
    const std::filesystem::path xml = dir.path() / "out" / (s.stem + ".xml");
    const std::vector<ExpectedEvent> want = decoded_events(kData + "/" + s.file, s.track);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(r.out, "Exported " + std::to_string(want.size()) + " events of track " +
                         std::to_string(s.track) + " to " + xml.string() + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    const BdnIndex index = index_of(xml);
    EXPECT_EQ(index.video_format, s.video_format);
    EXPECT_EQ(index.rate.name, s.rate);
    EXPECT_EQ(index.title, s.stem);
    ASSERT_EQ(index.events.size(), want.size());
    const std::string header = text_of(xml);
    EXPECT_NE(header.find("FirstEventInTC=\"" + timecode(want.front().start_ms, s.fps, s.nominal) +
                          "\" LastEventOutTC=\"" + timecode(want.back().end_ms, s.fps, s.nominal) +
                          "\" NumberofEvents=\"" + std::to_string(want.size()) + "\""),
              std::string::npos);
    std::size_t compared = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const cli::BdnEvent& got = index.events[i];
      EXPECT_EQ(cli::format_timecode(got.in_frame, index.rate),
                timecode(want[i].start_ms, s.fps, s.nominal));
      EXPECT_EQ(cli::format_timecode(got.out_frame, index.rate),
                timecode(want[i].end_ms, s.fps, s.nominal));
      ASSERT_EQ(got.graphics.size(), 1u);
      const cli::BdnGraphic& g = got.graphics[0];
      EXPECT_EQ(g.x, want[i].x);
      EXPECT_EQ(g.y, want[i].y);
      EXPECT_EQ(g.file,
                s.stem + "_" + std::string(i < 9 ? "000" : "00") + std::to_string(i + 1) + ".png");
      const RgbaImage png = png_of(dir.path() / "out" / g.file);
      EXPECT_EQ(png.width, g.width);
      EXPECT_EQ(png.height, g.height);
      if (want[i].image) {
        EXPECT_EQ(png, *want[i].image) << g.file;
        ++compared;
      }
    }
    // Most events show one object, compared pixel for pixel (the others
    // show two).
    EXPECT_GT(compared * 2, want.size());
    // The index and one image per event, no temporary file.
    EXPECT_EQ(names_in(dir.path() / "out").size(), want.size() + 1);
  }
}

// export -> import -> export: the same index and the same pixels.
TEST(Export, ImportReproducesTheEvents) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.file);
    const TempDir dir;
    ASSERT_EQ(export_to(s, dir.path() / "a").status, 0);
    const std::filesystem::path sup = dir.path() / "b" / (s.stem + ".sup");
    std::filesystem::create_directories(sup.parent_path());
    const auto imported = run_capsift(
        {"import", (dir.path() / "a" / (s.stem + ".xml")).string(), "-o", sup.string()});
    const BdnIndex first = index_of(dir.path() / "a" / (s.stem + ".xml"));
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    // Every event is shown and then cleared (or replaced by the next one).
    std::size_t sets = 0;
    for (std::size_t i = 0; i < first.events.size(); ++i) {
      const bool adjacent =
          i + 1 < first.events.size() && first.events[i + 1].in_frame == first.events[i].out_frame;
      sets += adjacent ? 1 : 2;
    }
    EXPECT_EQ(imported.out, "Imported " + std::to_string(first.events.size()) + " events (" +
                                std::to_string(sets) + " display sets) to " + sup.string() + " (" +
                                std::to_string(std::filesystem::file_size(sup)) + " bytes)\n");

    const auto again = run_capsift({"export", sup.string(), "-o", (dir.path() / "c").string()});
    ASSERT_EQ(again.status, 0) << again.err;
    const BdnIndex second = index_of(dir.path() / "c" / (s.stem + ".xml"));
    // The title comes from the input's name; everything else is the same.
    EXPECT_EQ(first.events, second.events);
    EXPECT_EQ(first.video_format, second.video_format);
    EXPECT_EQ(first.rate, second.rate);
    for (const cli::BdnEvent& e : first.events) {
      const std::string& name = e.graphics[0].file;
      EXPECT_EQ(png_of(dir.path() / "a" / name), png_of(dir.path() / "c" / name)) << name;
    }
  }
}

TEST(Export, ArgumentsAndTracks) {
  const TempDir dir;
  const std::string mks = kData + "/mkv/i_subtitles_only.mks";
  const std::string out = (dir.path() / "out").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"export"},
       "Usage: capsift export <file> -o <dir> [-t <id>] [--start TIME] [--end TIME] "
       "[--forced-only]\n"},
      {{"export", mks}, "Missing -o <dir>\n"},
      {{"export", mks, "-o"}, "Missing value for -o\n"},
      {{"export", mks, "-o", out, "--forced"}, "Unknown option: --forced\n"},
      {{"export", mks, "-o", out}, "The file has several PGS tracks (1, 2): choose one with -t\n"},
      {{"export", mks, "-o", out, "-t", "1,2"}, "export writes one track: choose one with -t\n"},
      {{"export", mks, "-o", out, "-t", "9"}, "Error: track 9 not found\n"},
      {{"import"}, "Usage: capsift import <index.xml> -o <output.sup>\n"},
      {{"import", "x.xml"}, "Missing -o <output.sup>\n"},
      {{"import", "x.xml", "-o", "y.sup", "-t", "1"}, "Unknown option: -t\n"},
  };
  for (const Case& c : cases) {
    const auto r = run_capsift(c.args);
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A time range exports the events that show inside it; one still shown at
// its end ends there.
TEST(Export, TimeRange) {
  const Sample& s = kSamples[0];
  const auto all = decoded_events(kData + "/" + s.file, 0);
  ASSERT_GT(all.size(), 6u);
  // From inside the third event to inside the sixth.
  const double start = (all[2].start_ms + all[2].end_ms) / 2;
  const double end = (all[5].start_ms + all[5].end_ms) / 2;
  const TempDir dir;
  const auto r = run_capsift({"export", kData + "/" + s.file, "-o", dir.path().string(), "--start",
                              std::to_string(start / 1000), "--end", std::to_string(end / 1000)});
  ASSERT_EQ(r.status, 0) << r.err;
  const BdnIndex index = index_of(dir.path() / (s.stem + ".xml"));
  ASSERT_EQ(index.events.size(), 4u);
  EXPECT_EQ(cli::format_timecode(index.events[0].in_frame, index.rate),
            timecode(all[2].start_ms, s.fps, s.nominal));
  EXPECT_EQ(cli::format_timecode(index.events[3].in_frame, index.rate),
            timecode(all[5].start_ms, s.fps, s.nominal));
  EXPECT_EQ(cli::format_timecode(index.events[3].out_frame, index.rate),
            timecode(std::stod(std::to_string(end / 1000)) * 1000, s.fps, s.nominal));
}

// An output that cannot be written leaves the folder as it was.
TEST(Export, FailedWriteLeavesNothing) {
  const TempDir dir;
  std::ofstream(dir.path() / "eng_1080p_0001.png") << "previous";
  RunOptions options;
  options.file_size_limit = 2000;
  const auto r =
      run_capsift({"export", kData + "/eng_1080p.sup", "-o", dir.path().string()}, options);
  EXPECT_EQ(r.err, "Error: I/O error: File too large (os error 27)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"eng_1080p_0001.png"});
  EXPECT_EQ(text_of(dir.path() / "eng_1080p_0001.png"), "previous");
}

// A .sup file of the display sets, built in code.
std::vector<std::uint8_t> sup_of(const std::vector<DisplaySet>& sets) {
  std::vector<std::uint8_t> bytes;
  for (const DisplaySet& set : sets) {
    for (const PgsSegment& segment : set.segments) segment.append_to(bytes);
  }
  return bytes;
}

PcsData screen(CompositionState state, std::vector<CompositionObject> objects) {
  PcsData pcs;
  pcs.video_width = 1920;
  pcs.video_height = 1080;
  pcs.composition_state = state;
  pcs.objects = std::move(objects);
  return pcs;
}

// An Epoch Start at `pts` showing 1 x 1 white dots, one per position.
DisplaySet dots_at(std::uint64_t pts,
                   const std::vector<std::pair<std::uint16_t, std::uint16_t>>& at) {
  std::vector<CompositionObject> objects;
  DisplaySetBuilder builder(pts, 0);
  builder = std::move(builder).palette(PdsData{0, 0, {{1, 235, 128, 128, 255}}});
  for (std::uint16_t id = 0; id < at.size(); ++id) {
    objects.push_back({id, 0, at[id].first, at[id].second, std::nullopt, false});
    builder = std::move(builder).object(ObjectBitmap{id, 0, 1, 1, {1}});
  }
  auto set = std::move(builder).pcs(screen(CompositionState::EpochStart, objects)).build();
  EXPECT_TRUE(set);
  return std::move(*set);
}

DisplaySet clear_at(std::uint64_t pts) {
  auto set = DisplaySetBuilder(pts, 0).pcs(screen(CompositionState::Normal, {})).build();
  EXPECT_TRUE(set);
  return std::move(*set);
}

// `count` events, the n-th a dot shown from 2n s to 2n + 1 s; the last one
// is never cleared unless `clear_last`.
std::vector<std::uint8_t> dots_sup(std::size_t count, bool clear_last) {
  std::vector<DisplaySet> sets;
  for (std::size_t n = 0; n < count; ++n) {
    sets.push_back(dots_at(n * 180'000, {{100, 900}}));
    if (n + 1 < count || clear_last) sets.push_back(clear_at(n * 180'000 + 90'000));
  }
  return sup_of(sets);
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// A film's worth of events: every image is written, each under a name of
// its own, with no temporary file left. A run that fails at the end (its
// index cannot be written) leaves no image of the 1,500 behind and the
// image that was there before as it was.
TEST(Export, AFilmsWorthOfEvents) {
  const TempDir dir;
  const auto sup = dir.write("dots.sup", dots_sup(1500, true));
  const std::string out = (dir.path() / "out").string();
  auto r = run_capsift({"export", sup.string(), "-o", out});
  ASSERT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Exported 1500 events of track 0 to " + out + "/dots.xml\n");
  EXPECT_EQ(r.status, 0);
  const auto names = names_in(out);
  ASSERT_EQ(names.size(), 1501u);
  EXPECT_EQ(names.front(), "dots.xml");
  EXPECT_EQ(names[1], "dots_0001.png");
  EXPECT_EQ(names.back(), "dots_1500.png");
  const BdnIndex index = index_of(dir.path() / "out" / "dots.xml");
  ASSERT_EQ(index.events.size(), 1500u);
  EXPECT_EQ(index.events.back().graphics.front().file, "dots_1500.png");

  const std::string failed = (dir.path() / "failed").string();
  std::filesystem::create_directories(failed);
  std::ofstream(dir.path() / "failed" / "dots_0001.png") << "previous";
  RunOptions options;
  options.file_size_limit = 2000;  // above any image, below the index
  r = run_capsift({"export", sup.string(), "-o", failed}, options);
  EXPECT_EQ(r.err, "Error: I/O error: File too large (os error 27)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(names_in(failed), std::vector<std::string>{"dots_0001.png"});
  EXPECT_EQ(text_of(dir.path() / "failed" / "dots_0001.png"), "previous");
}

// A subtitle the stream never clears is exported, as `ocr` keeps it: it
// lasts 5 s where the stream just ends, and to the range's end when --end
// cuts it. An --end too large for any time (or infinite) is no end.
TEST(Export, AnUnclearedLastEventIsKept) {
  const TempDir dir;
  const auto sup = dir.write("open.sup", dots_sup(2, false));  // the last from 2 s on
  const cli::FrameRate rate = cli::frame_rate_for(kDefaultFrameRate, 1080);
  const auto tc = [&](std::uint64_t ticks) {
    return cli::format_timecode(cli::ticks_to_frame(ticks, rate), rate);
  };
  struct Case {
    std::vector<std::string> range;
    std::string out_tc;  // of the last event
  };
  const Case cases[] = {
      {{}, tc(7 * 90'000)},
      {{"--end", "inf"}, tc(7 * 90'000)},
      {{"--end", "3.5"}, tc(3 * 90'000 + 45'000)},
      {{"--end", "1e12"}, tc(std::uint64_t{90'000'000'000'000'000})},
      {{"--end", "1e15"}, tc(UINT64_MAX)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range.empty() ? "no range" : c.range.back());
    const TempDir out;
    std::vector<std::string> args{"export", sup.string(), "-o", out.path().string()};
    args.insert(args.end(), c.range.begin(), c.range.end());
    const auto r = run_capsift(args);
    ASSERT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Exported 2 events of track 0 to " + (out.path() / "open.xml").string() + "\n");
    EXPECT_EQ(names_in(out.path()),
              (std::vector<std::string>{"open.xml", "open_0001.png", "open_0002.png"}));
    const std::string xml = text_of(out.path() / "open.xml");
    EXPECT_EQ(count_of(xml, "<Event "), 2u);
    EXPECT_NE(xml.find("<Event InTC=\"" + tc(2 * 90'000) + "\" OutTC=\"" + c.out_tc + "\""),
              std::string::npos)
        << xml;
  }
}

// Two 1 x 1 dots at opposite corners of the frame, and one far outside it:
// the picture is the frame's at most, and nothing outside it is drawn.
TEST(Export, ThePictureIsBoundedByTheFrame) {
  const TempDir dir;
  const auto sup = dir.write(
      "far.sup", sup_of({dots_at(0, {{0, 0}, {1919, 1079}, {65'535, 65'535}}), clear_at(90'000)}));
  const auto r = run_capsift({"export", sup.string(), "-o", dir.path().string()});
  ASSERT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const RgbaImage image = png_of(dir.path() / "far_0001.png");
  EXPECT_EQ(image.width, 1920u);
  EXPECT_EQ(image.height, 1080u);
}

// An output folder that cannot be made is named in the error.
TEST(Export, AFolderThatCannotBeMadeIsNamed) {
  const TempDir dir;
  const auto sup = dir.write("one.sup", dots_sup(1, true));
  std::ofstream(dir.path() / "file") << "a file";
  const std::string out = (dir.path() / "file" / "sub").string();
  const auto r = run_capsift({"export", sup.string(), "-o", out});
  EXPECT_EQ(r.err, "Error: I/O error: " + out + ": Not a directory (os error 20)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
}

// Bad input to import: one error line, status 1, and the output as it was.
TEST(Import, BadInputGivesOneErrorLine) {
  const TempDir dir;
  const auto png = [&](const std::string& name, std::uint32_t w, std::uint32_t h) {
    RgbaImage image{w, h, std::vector<Rgba>(std::size_t{w} * h, Rgba{255, 255, 255, 255})};
    const auto bytes = cli::encode_png(image);
    ASSERT_TRUE(bytes);
    dir.write(name, *bytes);
  };
  png("small.png", 4, 2);
  png("wide.png", 2000, 10);
  png("huge.png", 4097, 1);
  dir.write("broken.png", std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'});
  const auto index = [](const std::string& events) {
    return "<?xml version=\"1.0\"?>\n<BDN Version=\"0.93\"><Description>"
           "<Format VideoFormat=\"1080p\" FrameRate=\"23.976\" DropFrame=\"False\"/>"
           "</Description>\n<Events>\n" +
           events + "</Events></BDN>\n";
  };
  const auto event = [](const std::string& in, const std::string& out, const std::string& file,
                        int w, int h, int x = 0, int y = 0) {
    return "<Event InTC=\"" + in + "\" OutTC=\"" + out + "\" Forced=\"False\"><Graphic Width=\"" +
           std::to_string(w) + "\" Height=\"" + std::to_string(h) + "\" X=\"" + std::to_string(x) +
           "\" Y=\"" + std::to_string(y) + "\">" + file + "</Graphic></Event>\n";
  };
  const std::string d = dir.path().string() + "/";
  struct Case {
    std::string xml;
    std::string err;
  };
  const Case cases[] = {
      {"<BDN><Events>", "x.xml: line 1: element <Events> is not closed"},
      {index(event("00:00:01:00", "00:00:01:30", "small.png", 4, 2)),
       "x.xml: line 4: bad OutTC \"00:00:01:30\""},
      {index(event("00:00:01:00", "00:00:02:00", "missing.png", 4, 2)),
       d + "missing.png: No such file or directory (os error 2)"},
      {index(event("00:00:01:00", "00:00:02:00", "broken.png", 4, 2)),
       d + "broken.png: not a PNG image: "},
      {index(event("00:00:01:00", "00:00:02:00", "small.png", 5, 2)),
       d + "small.png: the image is 4 x 2, the index says 5 x 2"},
      {index(event("00:00:01:00", "00:00:02:00", "small.png", 4, 2, 1917, 0)),
       d + "small.png: the image does not fit the 1920 x 1080 video at 1917, 0"},
      {index(event("00:00:01:00", "00:00:02:00", "wide.png", 2000, 10)),
       d + "wide.png: the image does not fit the 1920 x 1080 video at 0, 0"},
      {index(event("00:00:01:00", "00:00:02:00", "huge.png", 4097, 1)),
       d + "huge.png: image larger than 4096 x 4096 pixels"},
      {index(event("00:00:01:00", "00:00:03:00", "small.png", 4, 2) +
             event("00:00:02:00", "00:00:04:00", "small.png", 4, 2)),
       "x.xml: event 1 at 00:00:01:00: overlaps the next event"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir.path() / "x.xml", std::ios::trunc) << c.xml;
    std::ofstream(dir.path() / "out.sup", std::ios::trunc) << "previous";
    const auto r = run_capsift({"import", d + "x.xml", "-o", d + "out.sup"});
    const std::string want =
        "Error: encoding error: " + (c.err.starts_with("x.xml") ? d : "") + c.err;
    if (c.err.ends_with(": ")) {
      // libspng's own words follow.
      EXPECT_TRUE(r.err.starts_with(want)) << r.err;
      EXPECT_EQ(std::ranges::count(r.err, '\n'), 1) << r.err;
    } else {
      EXPECT_EQ(r.err, want + "\n");
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text_of(dir.path() / "out.sup"), "previous");
  }
  // Nothing left behind: the fixtures and the untouched output alone.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"broken.png", "huge.png", "out.sup",
                                                            "small.png", "wide.png", "x.xml"}));
}

}  // namespace
}  // namespace capsift::test
