// capsift ocr --review: the page it writes, read back (one picture per cue,
// each the PNG `export` writes for the cue's event, the filter and the
// marks), and loaded by a real browser (Debian's chromium, headless) from
// the file system: no console message, every picture decoded, a screenshot
// that is not blank.
#if CAPSIFT_WITH_OCR
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "capsift/ocr.hpp"
#include "images/png.hpp"
#include "ndjson/base64.hpp"
#include "support/mask_times.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace capsift::test {
namespace {

const std::string kFixture = std::string(CAPSIFT_TESTDATA) + "/ocr/ocr_eng.sup";

std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The base64 data of each inline PNG, in page order.
std::vector<std::string> inline_pngs(const std::string& page) {
  std::vector<std::string> found;
  const std::string mark = "src=\"data:image/png;base64,";
  for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at)) {
    at += mark.size();
    found.push_back(page.substr(at, page.find('"', at) - at));
  }
  return found;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The first of the usual places Debian's chromium is, or nothing.
std::string chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

class OcrReview : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ocr::find_models("eng")) GTEST_SKIP() << "Tesseract's English model is not installed";
    srt = (dir.path() / "out.srt").string();
    page = (dir.path() / "review.html").string();
    const auto r = run_capsift({"ocr", kFixture, "-o", srt, "--review", page, "-j", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    cues = count(text_of(srt), " --> ");
    EXPECT_EQ(mask_times(r.out), "Reading the text of 1 PGS track from: " + kFixture +
                                     "\n  Track 0 (eng) -> " + srt + " (" + std::to_string(cues) +
                                     " cues)\n  Review page -> " + page + "\nDone in Ts total\n");
    html = text_of(page);
  }
  TempDir dir;
  std::string srt, page, html;
  std::size_t cues = 0;
};

TEST_F(OcrReview, PageHoldsEachCueWithExportsPicture) {
  ASSERT_GT(cues, 0u);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n")) << html.substr(0, 100);
  EXPECT_EQ(count(html, "<tr class=\"cue"), cues);
  EXPECT_NE(html.find("id=\"only-uncertain\""), std::string::npos);
  // Self-contained: nothing is fetched from anywhere.
  EXPECT_EQ(html.find("http"), std::string::npos);

  const auto export_dir = dir.path() / "export";
  const auto e = run_capsift({"export", kFixture, "-o", export_dir.string()});
  ASSERT_EQ(e.status, 0) << e.err;
  std::set<std::string> exported;
  for (const auto& entry : std::filesystem::directory_iterator(export_dir)) {
    if (entry.path().extension() == ".png") exported.insert(text_of(entry.path()));
  }
  const std::vector<std::string> pictures = inline_pngs(html);
  ASSERT_EQ(pictures.size(), cues);
  for (const std::string& data : pictures) {
    auto png = cli::base64_decode(data);
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(exported.contains(std::string(png->begin(), png->end())))
        << "a picture on the page is none of export's";
  }
}

TEST_F(OcrReview, ChromiumShowsThePageWithoutAnError) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "chromium is not installed (Debian: chromium)";
  // A copy of the page that writes, once loaded, how many of its pictures
  // decoded into the document, for --dump-dom to show.
  const auto probe = dir.path() / "probe.html";
  std::ofstream(probe) << html
                       << "<script>window.addEventListener(\"load\", function () {"
                          "var n = 0; for (const i of document.images) if (i.naturalWidth > 0) ++n;"
                          "document.body.setAttribute(\"data-decoded\", String(n));});</script>\n";
  const auto profile = dir.path() / "profile";
  const std::vector<std::string> common = {
      "60",           browser, "--headless", "--no-sandbox", "--disable-gpu",
      "--user-data-dir=" + profile.string(), "--enable-logging=stderr", "--v=0",
      "--virtual-time-budget=5000"};
  std::vector<std::string> dump = common;
  dump.push_back("--dump-dom");
  dump.push_back("file://" + probe.string());
  const auto d = run("/usr/bin/timeout", dump);
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("data-decoded=\"" + std::to_string(cues) + "\""), std::string::npos)
      << d.out.substr(0, 400);
  EXPECT_EQ(d.err.find(":CONSOLE("), std::string::npos) << d.err;

  const auto shot = dir.path() / "shot.png";
  std::vector<std::string> screenshot = common;
  screenshot.push_back("--window-size=1280,900");
  screenshot.push_back("--screenshot=" + shot.string());
  screenshot.push_back("file://" + page);
  const auto s = run("/usr/bin/timeout", screenshot);
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.err.find(":CONSOLE("), std::string::npos) << s.err;
  auto image = cli::read_png_file(shot);
  ASSERT_TRUE(image.has_value());
  // Not blank: the pictures' grey backing and their text give many colours.
  std::set<std::uint32_t> colours;
  for (const Rgba& p : image->pixels) {
    colours.insert(std::uint32_t{p.r} << 16 | std::uint32_t{p.g} << 8 | p.b);
  }
  EXPECT_GT(colours.size(), 16u);
}

}  // namespace
}  // namespace capsift::test
#endif
