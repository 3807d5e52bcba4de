#include "capsift/cue_text.hpp"

#include <gtest/gtest.h>

namespace capsift::ocr {
namespace {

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
  const Cue cue{1000.0, 2500.0, "Top line\n\nA < B & C --> D"};
  std::string srt;
  append_cue(CueFormat::Srt, 7, cue, srt);
  EXPECT_EQ(srt, "7\n00:00:01,000 --> 00:00:02,500\nTop line\nA < B & C --> D\n\n");
  std::string vtt(cue_file_header(CueFormat::WebVtt));
  append_cue(CueFormat::WebVtt, 7, cue, vtt);
  EXPECT_EQ(vtt,
            "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nTop line\nA &lt; B &amp; C --&gt; D\n\n");
}

TEST(CueText, FormatFollowsTheExtension) {
  EXPECT_EQ(cue_format_for("film.vtt"), CueFormat::WebVtt);
  EXPECT_EQ(cue_format_for("FILM.VTT"), CueFormat::WebVtt);
  EXPECT_EQ(cue_format_for("film.srt"), CueFormat::Srt);
  EXPECT_EQ(cue_format_for("-"), CueFormat::Srt);
  EXPECT_EQ(cue_format_for("vtt"), CueFormat::Srt);
}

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
