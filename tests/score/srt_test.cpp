// The .srt cues of the OCR streams: what write_srt writes read_srt reads
// back, the forms other writers use are read too, and a damaged time line is
// reported with its line number.
#include "score/srt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace capsift::score {
namespace {

TEST(PtsToMs, RoundsToTheNearestMillisecond) {
  struct Case {
    std::uint64_t pts;
    std::int64_t ms;
  };
  const Case cases[] = {
      {0, 0},
      {44, 0},
      {45, 1},
      {90, 1},
      {900'900, 10'010},            // 10.01 s
      {1'201'200, 13'347},          // 13346.67 ms
      {3'753, 42},                  // 41.7 ms: one 23.976 Hz frame
      {8'589'934'591, 95'443'718},  // the largest 33-bit PTS: 95443717.68 ms
  };
  for (const Case& c : cases) EXPECT_EQ(pts_to_ms(c.pts), c.ms) << c.pts;
}

TEST(Srt, WritesAndReadsBack) {
  const std::vector<SrtCue> cues = {
      {10'010, 12'221, "Is this the road to Saint-Étienne?"},
      {13'722, 16'308, "Well... I suppose that's true.\n\"Run!\" she shouted."},
      {3'599'999, 36'000'001, "59:59.999 to 10:00:00.001"},
  };
  const std::string text = write_srt(cues);
  EXPECT_EQ(
      text,
      "1\n00:00:10,010 --> 00:00:12,221\nIs this the road to Saint-\xC3\x89tienne?\n\n"
      "2\n00:00:13,722 --> 00:00:16,308\nWell... I suppose that's true.\n\"Run!\" she shouted.\n\n"
      "3\n00:59:59,999 --> 10:00:00,001\n59:59.999 to 10:00:00.001\n\n");
  EXPECT_EQ(read_srt(text), cues);
}

TEST(Srt, ReadsWhatOtherWritersWrite) {
  const std::vector<SrtCue> one_cue = {{1'500, 2'250, "Hello?\nYes."}};
  const std::string forms[] = {
      "1\r\n00:00:01,500 --> 00:00:02,250\r\nHello?\r\nYes.\r\n\r\n",  // CRLF
      "\xEF\xBB\xBF"
      "1\n00:00:01,500 --> 00:00:02,250\nHello?\nYes.\n",          // BOM, no blank line
      "\n\n1\n00:00:01.500 --> 00:00:02.250\nHello?\nYes.\n\n\n",  // dots, extra blank lines
      "00:00:01,500 --> 00:00:02,250\nHello?\nYes.\n",             // no index line
  };
  for (const std::string& form : forms) EXPECT_EQ(read_srt(form), one_cue) << form;
  const std::vector<SrtCue> no_text = {{0, 1'000, ""}, {2'000, 3'000, "b"}};
  EXPECT_EQ(read_srt("1\n00:00:00,000 --> 00:00:01,000\n\n2\n00:00:02,000 --> 00:00:03,000\nb\n"),
            no_text);
  EXPECT_EQ(read_srt(""), std::vector<SrtCue>{});
}

TEST(Srt, ReportsTheLineOfADamagedTimeLine) {
  struct Case {
    const char* text;
    std::size_t line;
  };
  const Case cases[] = {
      {"1\n00:00:01,500 -> 00:00:02,250\nx\n", 2},   // no arrow: read as text after an index
      {"1\n00:00:01,500 --> \nx\n", 2},              // no end time
      {"1\n00:61:01,500 --> 00:00:02,250\nx\n", 2},  // minutes past 59
      {"1\n00:00:01;500 --> 00:00:02,250\nx\n", 2},  // neither ',' nor '.'
      {"1\n00:00:01,000 --> 00:00:02,000\na\n\n2\nb\n", 6},  // the second cue's time line is text
  };
  for (const Case& c : cases) {
    std::size_t line = 0;
    EXPECT_EQ(read_srt(c.text, &line), std::nullopt) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
  }
}

}  // namespace
}  // namespace capsift::score
