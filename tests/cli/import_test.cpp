// capsift import on hostile indexes, run as a user would: outputs that are
// inputs, images that are not regular files or lie outside the index's
// folder, times past what a .sup holds, and graphics that overlap.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "capsift/extractor.hpp"
#include "images/png.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace capsift::test {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// A white w x h PNG at `path`.
void write_png(const fs::path& path, std::uint32_t w, std::uint32_t h) {
  const cli::RgbaImage image{w, h, std::vector<Rgba>(std::size_t{w} * h, Rgba{255, 255, 255, 255})};
  const auto bytes = cli::encode_png(image);
  ASSERT_TRUE(bytes);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()),
             static_cast<std::streamsize>(bytes->size()));
}

struct Graphic {
  std::string file;
  int w = 4;
  int h = 2;
  int x = 0;
  int y = 0;
};

std::string event(const std::string& in, const std::string& out,
                  const std::vector<Graphic>& graphics) {
  std::string xml = "<Event InTC=\"" + in + "\" OutTC=\"" + out + "\" Forced=\"False\">";
  for (const Graphic& g : graphics) {
    xml += "<Graphic Width=\"" + std::to_string(g.w) + "\" Height=\"" + std::to_string(g.h) +
           "\" X=\"" + std::to_string(g.x) + "\" Y=\"" + std::to_string(g.y) + "\">" + g.file +
           "</Graphic>";
  }
  return xml + "</Event>\n";
}

std::string index(const std::string& events, const std::string& rate = "23.976") {
  return "<?xml version=\"1.0\"?>\n<BDN Version=\"0.93\"><Description>"
         "<Format VideoFormat=\"1080p\" FrameRate=\"" +
         rate + "\" DropFrame=\"False\"/></Description>\n<Events>\n" + events + "</Events></BDN>\n";
}

// The display sets of a .sup file.
std::vector<DisplaySet> sets_of(const fs::path& sup) {
  std::vector<DisplaySet> sets;
  auto ex = Extractor::open(sup, {});
  EXPECT_TRUE(ex) << ex.error().to_string();
  if (!ex) return sets;
  for (auto& item : *ex) {
    EXPECT_TRUE(item) << item.error().to_string();
    if (!item) break;
    sets.push_back(std::move(item->display_set));
  }
  return sets;
}

std::optional<WdsData> wds_of(const DisplaySet& set) {
  for (const PgsSegment& s : set.segments)
    if (s.segment_type == SegmentType::Wds) return s.parse_wds();
  return std::nullopt;
}

// -o naming the index or one of its images, however spelled, is refused
// before anything is written: the file stays as it was and nothing is left
// behind.
TEST(Import, RefusesAnOutputThatIsOneOfItsInputs) {
  const TempDir dir;
  const std::string d = dir.path().string() + "/";
  write_png(dir.path() / "a.png", 4, 2);
  write_png(dir.path() / "b.png", 4, 2);
  fs::create_symlink("b.png", dir.path() / "link.png");
  const std::string xml = index(event("00:00:01:00", "00:00:02:00", {{"a.png"}}) +
                                event("00:00:03:00", "00:00:04:00", {{"b.png", 4, 2, 10, 0}}));
  std::ofstream(dir.path() / "x.xml") << xml;
  const std::string png_a = text_of(dir.path() / "a.png");
  const std::string png_b = text_of(dir.path() / "b.png");
  const auto names = names_in(dir.path());
  for (const std::string& output :
       {d + "x.xml", d + "./x.xml", d + "../" + dir.path().filename().string() + "/x.xml",
        d + "a.png", d + "link.png", d + "b.png"}) {
    const auto r = run_capsift({"import", d + "x.xml", "-o", output});
    EXPECT_EQ(r.err, "Error: I/O error: output file " + output + " is the input file\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text_of(dir.path() / "x.xml"), xml);
    EXPECT_EQ(text_of(dir.path() / "a.png"), png_a);
    EXPECT_EQ(text_of(dir.path() / "b.png"), png_b);
    EXPECT_EQ(names_in(dir.path()), names);
  }
  // Run from inside the folder, a bare name is the same file.
  const auto r = run_capsift({"import", "x.xml", "-o", "a.png"}, "", dir.path().string());
  EXPECT_EQ(r.err, "Error: I/O error: output file a.png is the input file\n");
  EXPECT_EQ(text_of(dir.path() / "a.png"), png_a);
}

// Images are regular files named inside the index's folder: a FIFO is
// refused at once instead of waiting for a writer for ever, and a name that
// climbs out of the folder is refused before anything is read, naming the
// event and the graphic. A symbolic link inside the folder may point
// anywhere.
TEST(Import, ReadsOnlyRegularFilesInTheIndexFolder) {
  const TempDir dir;
  const fs::path folder = dir.path() / "subs";
  const std::string d = folder.string() + "/";
  write_png(folder / "a.png", 4, 2);
  write_png(dir.path() / "outside.png", 4, 2);
  ASSERT_EQ(::mkfifo((folder / "fifo.png").c_str(), 0600), 0);
  fs::create_directory(folder / "dir.png");
  fs::create_symlink("../outside.png", folder / "link.png");
  const std::string outside = (dir.path() / "outside.png").string();
  struct Case {
    std::vector<Graphic> graphics;
    std::string err;  // after "Error: "
  };
  const Case cases[] = {
      {{{"fifo.png"}}, "encoding error: " + d + "fifo.png: not a regular file"},
      {{{"dir.png"}}, "encoding error: " + d + "dir.png: Is a directory (os error 21)"},
      {{{outside}},
       "encoding error: " + d + "x.xml: event 2 at 00:00:03:00: graphic 1 \"" + outside +
           "\" is not a file in the index's folder"},
      {{{"a.png"}, {"../outside.png", 4, 2, 10, 0}},
       "encoding error: " + d +
           "x.xml: event 2 at 00:00:03:00: graphic 2 \"../outside.png\" is not a file in the "
           "index's folder"},
      {{{"dir.png/../../outside.png"}},
       "encoding error: " + d +
           "x.xml: event 2 at 00:00:03:00: graphic 1 \"dir.png/../../outside.png\" is not a file "
           "in the index's folder"},
  };
  for (const Case& c : cases) {
    std::ofstream(folder / "x.xml", std::ios::trunc)
        << index(event("00:00:01:00", "00:00:02:00", {{"a.png"}}) +
                 event("00:00:03:00", "00:00:04:00", c.graphics));
    std::ofstream(dir.path() / "out.sup", std::ios::trunc) << "previous";
    const auto r = run_capsift({"import", d + "x.xml", "-o", (dir.path() / "out.sup").string()});
    EXPECT_EQ(r.err, "Error: " + c.err + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text_of(dir.path() / "out.sup"), "previous");
  }
  std::ofstream(folder / "x.xml", std::ios::trunc)
      << index(event("00:00:01:00", "00:00:02:00", {{"link.png"}, {"./a.png", 4, 2, 10, 0}}));
  const auto r = run_capsift({"import", d + "x.xml", "-o", (dir.path() / "out.sup").string()});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(sets_of(dir.path() / "out.sup").size(), 2u);
}

// A segment's PTS is 32 bits of 90 kHz ticks, 13:15:21.86: an event that
// ends later is refused, naming it, instead of wrapping round to the start.
TEST(Import, TimesMustFitTheSupTimeStamps) {
  const TempDir dir;
  const std::string d = dir.path().string() + "/";
  write_png(dir.path() / "a.png", 4, 2);
  const std::string first = event("00:00:01:00", "00:00:02:00", {{"a.png"}});
  const std::pair<std::string, std::string> refused[] = {
      {event("13:15:21:00", "13:15:22:00", {{"a.png"}}),
       "event 2 at 13:15:21:00: ends at 13:15:22:00"},
      {event("14:00:00:00", "14:00:01:00", {{"a.png"}}),
       "event 2 at 14:00:00:00: ends at 14:00:01:00"},
      {event("99:00:00:00", "99:00:00:01", {{"a.png"}}),
       "event 2 at 99:00:00:00: ends at 99:00:00:01"},
  };
  for (const auto& [second, what] : refused) {
    std::ofstream(dir.path() / "x.xml", std::ios::trunc) << index(first + second, "25");
    const auto r = run_capsift({"import", d + "x.xml", "-o", d + "out.sup"});
    EXPECT_EQ(r.err, "Error: encoding error: " + d + "x.xml: " + what +
                         ", later than a .sup file's time stamps reach\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "out.sup"));
  }
  // 13:15:21:00 at 25 Hz is 4 294 890 000 ticks, still inside.
  std::ofstream(dir.path() / "x.xml", std::ios::trunc)
      << index(first + event("13:15:20:00", "13:15:21:00", {{"a.png"}}), "25");
  const auto r = run_capsift({"import", d + "x.xml", "-o", d + "out.sup"});
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.status, 0);
  const auto sets = sets_of(dir.path() / "out.sup");
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[2].pts, 4'294'800'000u);
  EXPECT_EQ(sets[3].pts, 4'294'890'000u);
}

// Two graphics of an event that overlap share one window covering both
// (the windows of a composition must not overlap), and check finds the
// result clean; graphics that only touch keep a window each.
TEST(Import, OverlappingGraphicsShareOneWindow) {
  const TempDir dir;
  const std::string d = dir.path().string() + "/";
  write_png(dir.path() / "a.png", 100, 40);
  write_png(dir.path() / "b.png", 60, 50);
  struct Case {
    Graphic b;
    std::vector<WindowDefinition> windows;
    std::vector<std::uint8_t> object_windows;
  };
  const Case cases[] = {
      {{"b.png", 60, 50, 150, 920}, {{0, 100, 900, 110, 70}}, {0, 0}},
      {{"b.png", 60, 50, 50, 880}, {{0, 50, 880, 150, 60}}, {0, 0}},
      {{"b.png", 60, 50, 120, 910}, {{0, 100, 900, 100, 60}}, {0, 0}},
      {{"b.png", 60, 50, 200, 900}, {{0, 100, 900, 100, 40}, {1, 200, 900, 60, 50}}, {0, 1}},
      {{"b.png", 60, 50, 100, 940}, {{0, 100, 900, 100, 40}, {1, 100, 940, 60, 50}}, {0, 1}},
  };
  for (const Case& c : cases) {
    std::ofstream(dir.path() / "x.xml", std::ios::trunc)
        << index(event("00:00:01:00", "00:00:02:00", {{"a.png", 100, 40, 100, 900}, c.b}));
    const auto r = run_capsift({"import", d + "x.xml", "-o", d + "out.sup"});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    const auto sets = sets_of(dir.path() / "out.sup");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(wds_of(sets[0]), WdsData{c.windows});
    EXPECT_EQ(wds_of(sets[1]), WdsData{c.windows});
    const auto pcs = sets[0].segments.front().parse_pcs();
    ASSERT_TRUE(pcs);
    std::vector<std::uint8_t> object_windows;
    for (const CompositionObject& o : pcs->objects) object_windows.push_back(o.window_id);
    EXPECT_EQ(object_windows, c.object_windows);
    const auto check = run_capsift({"check", d + "out.sup"});
    EXPECT_EQ(check.out, "1 track, 2 display sets: no findings\n");
    EXPECT_EQ(check.status, 0);
  }
}

}  // namespace
}  // namespace capsift::test
