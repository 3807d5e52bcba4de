/*
 * Checks the BDN XML index. write_bdn_index must give an exact document, and read_bdn_index must
 * turn it back into an equal index. video_format_for and video_size_of map between picture
 * heights, frame rates and format names. The reader refuses bad input with a message that gives
 * its line, and names_file_in_folder keeps graphic names inside the index's folder.
 */
#include "images/bdn_index.hpp"

#include <gtest/gtest.h>

namespace capsift::cli {
namespace {

// The title and one file name hold &, quotes and angle brackets, so the writer's escaping is
// tested.
BdnIndex sample_index() {
  BdnIndex index;
  index.title = "Film & \"friends\"";
  index.language = "ger";
  index.video_format = "720p";
  index.rate = *frame_rate_named("25");
  // Event times are frame counts at 25 frames a second: 25 is 00:00:01:00, 75 is 00:00:03:00 and
  // 100 is 00:00:04:00. As the XML below shows, each graphic is width, height, x, y and file.
  index.events = {
      {25, 75, false, {{300, 40, 490, 600, "film_0001.png"}}},
      {75, 100, true, {{200, 30, 10, 20, "a<b>.png"}, {120, 30, 600, 650, "film_0002b.png"}}},
  };
  return index;
}

TEST(BdnIndex, WritesTheHeaderAndEvents) {
  const std::string xml = write_bdn_index(sample_index());
  // FirstEventInTC is the first event's InTC, LastEventOutTC is the last event's OutTC, and
  // NumberofEvents is the event count.
  EXPECT_EQ(
      xml,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<BDN Version=\"0.93\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:noNamespaceSchemaLocation=\"BD-03-006-0093b BDN File Format.xsd\">\n"
      "  <Description>\n"
      "    <Name Title=\"Film &amp; &quot;friends&quot;\" Content=\"\"/>\n"
      "    <Language Code=\"ger\"/>\n"
      "    <Format VideoFormat=\"720p\" FrameRate=\"25\" DropFrame=\"False\"/>\n"
      "    <Events Type=\"Graphic\" FirstEventInTC=\"00:00:01:00\" "
      "LastEventOutTC=\"00:00:04:00\" NumberofEvents=\"2\"/>\n"
      "  </Description>\n"
      "  <Events>\n"
      "    <Event InTC=\"00:00:01:00\" OutTC=\"00:00:03:00\" Forced=\"False\">\n"
      "      <Graphic Width=\"300\" Height=\"40\" X=\"490\" Y=\"600\">film_0001.png</Graphic>\n"
      "    </Event>\n"
      "    <Event InTC=\"00:00:03:00\" OutTC=\"00:00:04:00\" Forced=\"True\">\n"
      "      <Graphic Width=\"200\" Height=\"30\" X=\"10\" Y=\"20\">a&lt;b&gt;.png</Graphic>\n"
      "      <Graphic Width=\"120\" Height=\"30\" X=\"600\" Y=\"650\">film_0002b.png</Graphic>\n"
      "    </Event>\n"
      "  </Events>\n"
      "</BDN>\n");
  const auto back = read_bdn_index(xml);
  ASSERT_TRUE(back) << back.error();
  // Reading the written text must give back every field, including the escaped text.
  EXPECT_EQ(*back, sample_index());
}

TEST(BdnIndex, VideoFormats) {
  const FrameRate film = *frame_rate_named("23.976");
  const FrameRate pal = *frame_rate_named("25");
  EXPECT_EQ(video_format_for(1080, film), "1080p");
  EXPECT_EQ(video_format_for(1080, pal), "1080i");
  EXPECT_EQ(video_format_for(1080, *frame_rate_named("29.97")), "1080i");
  EXPECT_EQ(video_format_for(720, film), "720p");
  EXPECT_EQ(video_format_for(576, pal), "576i");
  EXPECT_EQ(video_format_for(480, *frame_rate_named("29.97")), "480i");
  // At 1080, only 23.976 gives a progressive format. A height above 1080, such as 2160, is given
  // as 1080p.
  EXPECT_EQ(video_format_for(2160, film), "1080p");
  std::uint16_t width = 0, height = 0;
  // Names map back to their sizes. "480p" is accepted here even though 480 at 29.97 is named 480i.
  for (const auto& [name, w, h] : {std::tuple{"1080p", 1920, 1080},
                                   {"1080i", 1920, 1080},
                                   {"720p", 1280, 720},
                                   {"576i", 720, 576},
                                   {"480p", 720, 480}}) {
    ASSERT_TRUE(video_size_of(name, width, height)) << name;
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
  }
  // An empty name, a height with no p or i, or an unknown format such as 2160p gives false.
  for (const char* bad : {"", "1080", "1080x", "2160p", "p"}) {
    EXPECT_FALSE(video_size_of(bad, width, height)) << bad;
  }
}

TEST(BdnIndex, RefusesWhatItCannotImport) {
  // head declares 23.976, so frame numbers run from 0 to 23 and 00:00:00:24 is refused.
  const std::string head =
      "<BDN><Description><Format VideoFormat=\"1080p\" FrameRate=\"23.976\" "
      "DropFrame=\"False\"/></Description>\n<Events>\n";
  const std::string tail = "</Events></BDN>";
  const std::string graphic = "<Graphic Width=\"1\" Height=\"1\" X=\"0\" Y=\"0\">a.png</Graphic>";
  const std::pair<std::string, std::string> cases[] = {
      {"<BDN><Description>", "line 1: element <Description> is not closed"},
      {"<Subs/>", "line 1: the root element is not <BDN>"},
      {"<BDN/>", "line 1: no Description/Format element"},
      {"<BDN><Description><Format VideoFormat=\"1440p\" FrameRate=\"25\"/></Description></BDN>",
       "line 1: unknown VideoFormat \"1440p\""},
      {"<BDN><Description><Format VideoFormat=\"720p\" FrameRate=\"30\"/></Description></BDN>",
       "line 1: unknown FrameRate \"30\""},
      {"<BDN><Description><Format VideoFormat=\"720p\" FrameRate=\"29.97\" DropFrame=\"True\"/>"
       "</Description></BDN>",
       "line 1: drop-frame timecodes are not supported"},
      {"<BDN><Description><Format VideoFormat=\"720p\" FrameRate=\"25\"/></Description></BDN>",
       "line 1: no Events element"},
      {head + "<Event OutTC=\"00:00:01:00\">" + graphic + "</Event>" + tail,
       "line 3: InTC is missing"},
      {head + "<Event InTC=\"00:00:00:24\" OutTC=\"00:00:01:00\">" + graphic + "</Event>" + tail,
       "line 3: bad InTC \"00:00:00:24\""},
      {head + "<Event InTC=\"00:00:01:00\" OutTC=\"00:00:01:00\">" + graphic + "</Event>" + tail,
       "line 3: OutTC is not after InTC"},
      {head + "<Event InTC=\"00:00:00:00\" OutTC=\"00:00:01:00\" Forced=\"yes\">" + graphic +
           "</Event>" + tail,
       "line 3: Forced must be True or False"},
      {head + "<Event InTC=\"00:00:00:00\" OutTC=\"00:00:01:00\"/>" + tail,
       "line 3: Event without a Graphic"},
      {head + "<Event InTC=\"00:00:00:00\" OutTC=\"00:00:01:00\">\n" + graphic + graphic + "\n" +
           graphic + "</Event>" + tail,
       "line 5: an event shows at most two graphics"},
      {head +
           "<Event InTC=\"00:00:00:00\" OutTC=\"00:00:01:00\">\n<Graphic Width=\"65536\" "
           "Height=\"1\" X=\"0\" Y=\"0\">a.png</Graphic></Event>" +
           tail,
       "line 4: Graphic needs Width, Height, X and Y"},
      {head +
           "<Event InTC=\"00:00:00:00\" OutTC=\"00:00:01:00\">\n<Graphic Width=\"1\" "
           "Height=\"1\" X=\"0\" Y=\"0\"> </Graphic></Event>" +
           tail,
       "line 4: Graphic names no file"},
  };
  for (const auto& [text, message] : cases) {
    const auto index = read_bdn_index(text);
    ASSERT_FALSE(index) << text;
    EXPECT_EQ(index.error(), message) << text;
  }
}

// A Graphic names a file in the index's folder or below it; a name that
// climbs out of it, or an absolute one, is refused.
TEST(BdnIndex, GraphicNamesStayInTheFolder) {
  const std::pair<const char*, bool> cases[] = {
      {"film_0001.png", true},
      {"sub/film.png", true},
      {"./film.png", true},
      {"a/../film.png", true},
      {"..film.png", true},
      {"film..png", true},
      {"../film.png", false},
      {"a/../../film.png", false},
      {"/tmp/film.png", false},
      {"//film.png", false},
      {"./../film.png", false},
      {"a/b/../../../c.png", false},
      {"", false},
  };
  // ".." counts only as a whole component. "..film.png" and "film..png" stay in, and
  // "a/../film.png" climbs no higher than the folder itself. A name that starts with '/' is
  // absolute.
  for (const auto& [name, inside] : cases) EXPECT_EQ(names_file_in_folder(name), inside) << name;
}

}  // namespace
}  // namespace capsift::cli
