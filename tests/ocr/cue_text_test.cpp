/*
 * Checks how cues become text: timestamps, whole cues in SRT and WebVTT with their escaping,
 * markup for italics, colours and top placement, the JSON form with its header and footer, the
 * format chosen from a file name, and the Tesseract model names for track languages. Each test
 * compares exact strings, so any change to spacing, rounding or escaping in the writers shows up
 * here.
 */
#include "capsift/cue_text.hpp"

#include <gtest/gtest.h>

namespace capsift::ocr {
namespace {

// Rounding is to the nearest millisecond: 59'999.5 becomes a whole minute and 1001.1111 becomes
// 1001. Hours grow past two digits (360,000,000 ms is 100 hours), and negative times clamp to
// zero. SRT separates milliseconds with a comma, WebVTT with a dot.
TEST(CueText, TimestampsRoundToTheMillisecond) {
  struct Case {
    double ms;
    std::string srt, vtt;
  };
  const Case cases[] = {
      {0.0, "00:00:00,000", "00:00:00.000"},
      {1001.1111, "00:00:01,001", "00:00:01.001"},
      {59'999.5, "00:01:00,000", "00:01:00.000"},
      {3'723'456.4, "01:02:03,456", "01:02:03.456"},
      {360'000'000.0, "100:00:00,000", "100:00:00.000"},
      {-3.0, "00:00:00,000", "00:00:00.000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cue_timestamp(c.ms, CueFormat::Srt), c.srt) << c.ms;
    EXPECT_EQ(cue_timestamp(c.ms, CueFormat::WebVtt), c.vtt) << c.ms;
  }
}

TEST(CueText, CuesInBothFormats) {
  // The blank line inside the text is dropped in both outputs. Only WebVTT escapes <, & and >, and
  // the cue number 7 appears only in SRT.
  const Cue cue{1000.0, 2500.0, "Top line\n\nA < B & C --> D"};
  std::string srt;
  append_cue(CueFormat::Srt, 7, cue, srt);
  EXPECT_EQ(srt, "7\n00:00:01,000 --> 00:00:02,500\nTop line\nA < B & C --> D\n\n");
  // A WebVTT file opens with "WEBVTT" and a blank line, so the header must come before the first
  // cue.
  std::string vtt(cue_file_header(CueFormat::WebVtt));
  append_cue(CueFormat::WebVtt, 7, cue, vtt);
  EXPECT_EQ(vtt,
            "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nTop line\nA &lt; B &amp; C --&gt; D\n\n");
}

// A cue at the top: an italic word, a yellow line, a less sure line.
Cue layout_cue() {
  // The cue's text joins its lines with a newline, and its confidence is its least sure line's,
  // 61.6.
  Cue cue(61'000.0, 62'500.0, "He said never\nHOTEL <BELLEVUE>");
  CueLine first;
  first.spans = {{"He said ", false}, {"never", true}};
  first.confidence = 88.4f;
  CueLine second;
  second.spans = {{"HOTEL <BELLEVUE>", false}};
  second.colour = {255, 230, 0};
  second.plain = false;
  second.confidence = 61.6f;
  cue.lines = {first, second};
  cue.placement = CuePlacement::Top;
  // 5.44 is written as line:5% in WebVTT and as 5.4 in JSON.
  cue.top_percent = 5.44;
  cue.bottom_percent = 14.0;
  cue.confidence = 61.6f;
  return cue;
}

// A top cue gets {\an8} before its text in SRT and " line:5%" after the WebVTT timing. The default
// markup keeps italics and drops colours; the colour case adds a font tag in SRT and a c class in
// WebVTT.
TEST(CueText, MarkupInBothFormats) {
  struct Case {
    const char* name;
    CueMarkup markup;
    std::string srt, vtt;
  };
  const Case cases[] = {
      {"italics, no colours",
       {},
       "{\\an8}He said <i>never</i>\nHOTEL <BELLEVUE>\n",
       " line:5%\nHe said <i>never</i>\nHOTEL &lt;BELLEVUE&gt;\n"},
      {"colours",
       {true, true},
       "{\\an8}He said <i>never</i>\n<font color=\"#ffe600\">HOTEL <BELLEVUE></font>\n",
       " line:5%\nHe said <i>never</i>\n<c.cffe600>HOTEL &lt;BELLEVUE&gt;</c>\n"},
      {"no italics",
       {false, false},
       "{\\an8}He said never\nHOTEL <BELLEVUE>\n",
       " line:5%\nHe said never\nHOTEL &lt;BELLEVUE&gt;\n"},
  };
  const Cue cue = layout_cue();
  for (const Case& c : cases) {
    std::string srt, vtt;
    append_cue(CueFormat::Srt, 3, cue, srt, c.markup);
    append_cue(CueFormat::WebVtt, 3, cue, vtt, c.markup);
    EXPECT_EQ(srt, "3\n00:01:01,000 --> 00:01:02,500\n" + c.srt + "\n") << c.name;
    EXPECT_EQ(vtt, "00:01:01.000 --> 00:01:02.500" + c.vtt + "\n") << c.name;
  }
  // Only lines that are not plain add their colour, so the plain cue adds nothing and one style
  // rule results. An empty set gives no STYLE block.
  std::set<Rgb> colours;
  add_cue_colours(cue, colours);
  add_cue_colours(Cue(0, 1, "plain"), colours);
  EXPECT_EQ(vtt_colour_styles(colours), "STYLE\n::cue(.cffe600) { color: #ffe600; }\n\n");
  EXPECT_EQ(vtt_colour_styles({}), "");
}

TEST(CueText, Json) {
  std::string json(cue_file_header(CueFormat::Json));
  append_cue(CueFormat::Json, 1, Cue(1000.4, 2000.0, "A \"quote\"\\\t"), json);
  append_cue(CueFormat::Json, 2, layout_cue(), json);
  json += cue_file_footer(CueFormat::Json);
  EXPECT_EQ(
      json,
      "{\"schema\": \"capsift-cues/1\", \"cues\": [\n"
      "{\"start\": 1.000, \"end\": 2.000, \"text\": \"A \\\"quote\\\"\\\\\\u0009\", "
      "\"position\": {\"placement\": \"bottom\", \"top\": 0.0, \"bottom\": 100.0}, "
      "\"italic\": false, \"confidence\": 100, \"lines\": []},\n"
      "{\"start\": 61.000, \"end\": 62.500, \"text\": \"He said never\\nHOTEL <BELLEVUE>\", "
      "\"position\": {\"placement\": \"top\", \"top\": 5.4, \"bottom\": 14.0}, "
      "\"italic\": false, \"confidence\": 62, \"lines\": ["
      "{\"text\": \"He said never\", \"spans\": [{\"text\": \"He said \", \"italic\": false}, "
      "{\"text\": \"never\", \"italic\": true}], \"colour\": \"#ffffff\", \"plain\": true, "
      "\"confidence\": 88}, "
      "{\"text\": \"HOTEL <BELLEVUE>\", \"spans\": [{\"text\": \"HOTEL <BELLEVUE>\", "
      "\"italic\": false}], \"colour\": \"#ffe600\", \"plain\": false, \"confidence\": 62}]}"
      "\n]}\n");
  // With no cues, the header and footer still make a whole document, with a blank line between the
  // brackets.
  EXPECT_EQ(
      std::string(cue_file_header(CueFormat::Json)) + std::string(cue_file_footer(CueFormat::Json)),
      "{\"schema\": \"capsift-cues/1\", \"cues\": [\n\n]}\n");
}

// Only a name ending in ".json" or ".vtt", in any case, picks those formats. A bare "json", "-"
// and every other name give SRT.
TEST(CueText, FormatFollowsTheExtension) {
  EXPECT_EQ(cue_format_for("film.json"), CueFormat::Json);
  EXPECT_EQ(cue_format_for("FILM.JSON"), CueFormat::Json);
  EXPECT_EQ(cue_format_for("json"), CueFormat::Srt);
  EXPECT_EQ(cue_format_for("film.vtt"), CueFormat::WebVtt);
  EXPECT_EQ(cue_format_for("FILM.VTT"), CueFormat::WebVtt);
  EXPECT_EQ(cue_format_for("film.srt"), CueFormat::Srt);
  EXPECT_EQ(cue_format_for("-"), CueFormat::Srt);
  EXPECT_EQ(cue_format_for("vtt"), CueFormat::Srt);
}

// A missing code and "und" both give "eng". Two- and three-letter forms and region tags map to one
// name, and Chinese splits into simplified and traditional by region or script.
TEST(OcrLanguages, TrackLanguagesGetTesseractsNames) {
  const std::pair<std::optional<std::string_view>, std::string> cases[] = {
      {std::nullopt, "eng"}, {"und", "eng"},       {"en", "eng"},           {"eng", "eng"},
      {"ger", "deu"},        {"deu", "deu"},       {"fre", "fra"},          {"pt-BR", "por"},
      {"es", "spa"},         {"ITA", "ita"},       {"dut", "nld"},          {"ja", "jpn"},
      {"zh", "chi_sim"},     {"zh-TW", "chi_tra"}, {"chi-Hant", "chi_tra"}, {"fil", "fil"},
  };
  for (const auto& [code, name] : cases) {
    EXPECT_EQ(tesseract_language(code), name) << code.value_or("(none)");
  }
}

// Only the first missing language is reported, and its package name has a hyphen where the model
// name has an underscore. Malformed lists fail with no passed-on cause.
TEST(OcrLanguages, MissingModelsNameTheirPackage) {
  auto missing = find_models("zzz_qq+yyy");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "OCR: no Tesseract model for language \"zzz_qq\" (install the package "
            "tesseract-ocr-zzz-qq)");
  for (std::string_view bad : {"", "eng+", "../eng", "e ng"}) {
    auto r = find_models(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().passed_on(), nullptr);
  }
}

}  // namespace
}  // namespace capsift::ocr
