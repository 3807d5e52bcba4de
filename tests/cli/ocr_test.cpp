// capsift ocr, run as a user would: the SubRip and WebVTT it writes, parsed
// back and compared with the known text and times of a fixture made by the
// builders, many tracks read at once, and the one error line of a missing
// or unusable language model.
#if CAPSIFT_WITH_OCR
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "capsift/api.hpp"
#include "capsift/ocr.hpp"
#include "capsift/payload.hpp"
#include "capsift/sup_writer.hpp"
#include "score/text_score.hpp"
#include "support/mask_times.hpp"
#include "support/ocr_tracks.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "synth/mkv.hpp"
#include "synth/pgs.hpp"

namespace capsift::test {
namespace {

const std::string kData = CAPSIFT_TESTDATA;
const std::string kFixture = kData + "/ocr/ocr_eng.sup";
const std::string kTruth = kData + "/ocr/ocr_eng.srt";

std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct ParsedCue {
  std::string start, end, text;
  std::string settings;  // WebVTT's cue settings after the times, if any
};

// Cues of SubRip (`numbered`) or WebVTT text; a syntax fault fails the test.
std::vector<ParsedCue> parse_cues(const std::string& file, bool numbered) {
  std::istringstream in(file);
  std::string line;
  std::vector<ParsedCue> cues;
  if (!numbered) {
    std::getline(in, line);
    EXPECT_EQ(line, "WEBVTT");
    std::getline(in, line);
    EXPECT_EQ(line, "");
  }
  const char separator = numbered ? ',' : '.';
  const auto is_time = [&](const std::string& t) {
    return t.size() == 12 && t[2] == ':' && t[5] == ':' && t[8] == separator &&
           std::ranges::count_if(t, [](char c) { return c >= '0' && c <= '9'; }) == 9;
  };
  while (std::getline(in, line)) {
    if (numbered) {
      EXPECT_EQ(line, std::to_string(cues.size() + 1));
      std::getline(in, line);
    }
    ParsedCue cue;
    cue.start = line.substr(0, 12);
    cue.end = line.size() > 17 ? line.substr(17, 12) : "";
    if (!numbered && line.size() > 30 && line[29] == ' ') cue.settings = line.substr(30);
    EXPECT_TRUE(is_time(cue.start) && line.substr(12, 5) == " --> " && is_time(cue.end) &&
                (line.size() == 29 || !cue.settings.empty()))
        << line;
    while (std::getline(in, line) && !line.empty()) {
      cue.text += (cue.text.empty() ? "" : "\n") + line;
    }
    EXPECT_FALSE(cue.text.empty());
    cues.push_back(std::move(cue));
  }
  return cues;
}

// Characters, not bytes: an accent lost is one error, as a reader counts.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  return score::edit_distance(score::code_points(a), score::code_points(b));
}

// The cues against the truth: the same count and times, and text within a
// few edits in all.
void expect_truth(const std::vector<ParsedCue>& got, bool numbered) {
  const auto truth = parse_cues(text_of(kTruth), true);
  ASSERT_EQ(got.size(), truth.size());
  std::size_t edits = 0, chars = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::string start = truth[i].start, end = truth[i].end;
    if (!numbered) start[8] = end[8] = '.';
    // A cue at the top: SubRip's {\an8}, WebVTT's line setting instead.
    std::string truth_text = truth[i].text;
    if (!numbered && truth_text.starts_with("{\\an8}")) {
      truth_text.erase(0, 6);
      EXPECT_TRUE(got[i].settings.starts_with("line:")) << i << ": " << got[i].settings;
    } else if (!numbered) {
      EXPECT_EQ(got[i].settings, "") << i;
    }
    EXPECT_EQ(got[i].start, start) << i;
    EXPECT_EQ(got[i].end, end) << i;
    edits += edit_distance(got[i].text, truth_text);
    chars += score::code_points(truth_text).size();
    EXPECT_LE(edit_distance(got[i].text, truth_text), 2u) << got[i].text << " | " << truth_text;
  }
  EXPECT_LE(edits * 100, chars) << "more than 1% of the characters wrong";
}

class Ocr : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ocr::find_models("eng")) GTEST_SKIP() << "Tesseract's English model is not installed";
  }
  TempDir dir;
};

TEST_F(Ocr, SubRipAndWebVttHoldTheKnownTextAtTheStreamsTimes) {
  const std::string srt = (dir.path() / "out.srt").string();
  const auto r = run_capsift({"ocr", kFixture, "-o", srt, "-j", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto cues = parse_cues(text_of(srt), true);
  EXPECT_EQ(mask_times(r.out), "Reading the text of 1 PGS track from: " + kFixture +
                                   "\n  Track 0 (eng) -> " + srt + " (" +
                                   std::to_string(cues.size()) + " cues)\nDone in Ts total\n");
  expect_truth(cues, true);

  const std::string vtt = (dir.path() / "out.VTT").string();
  ASSERT_EQ(run_capsift({"ocr", kFixture, "-o", vtt, "--lang", "eng"}).status, 0);
  expect_truth(parse_cues(text_of(vtt), false), false);

  // Standard output carries the text; the report goes to standard error.
  const auto piped = run_capsift({"ocr", kFixture, "-o", "-", "-j", "1"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, text_of(srt));
  EXPECT_TRUE(piped.err.starts_with("Reading the text of 1 PGS track")) << piped.err;
}

// The markup of `text` alone: its tags, in order.
std::string tags_of(const std::string& text) {
  std::string tags;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char open = text[i] == '<' ? '>' : text[i] == '{' ? '}' : 0;
    if (!open) continue;
    const std::size_t end = text.find(open, i);
    if (end == std::string::npos) break;
    tags += text.substr(i, end + 1 - i);
    i = end;
  }
  return tags;
}

// The fixture's italic, top, coloured and side-by-side events: their tags,
// positions and order exactly, as the known text has them; with --colours
// the coloured lines; without italics no tags.
TEST_F(Ocr, ItalicsPositionAndColourAreMarked) {
  const auto truth = parse_cues(text_of(kTruth), true);
  const std::string srt = (dir.path() / "out.srt").string();
  ASSERT_EQ(run_capsift({"ocr", kFixture, "-o", srt}).status, 0);
  const auto cues = parse_cues(text_of(srt), true);
  ASSERT_EQ(cues.size(), truth.size());
  std::size_t tagged = 0;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    EXPECT_EQ(tags_of(cues[i].text), tags_of(truth[i].text)) << cues[i].text;
    tagged += !tags_of(truth[i].text).empty();
  }
  EXPECT_EQ(tagged, 4u);  // the top line, the italic one, the yellow top one, the name beside
  // The name comes before the line beside it, which is the one in italics.
  EXPECT_TRUE(cues.back().text.starts_with("JOHN: <i>")) << cues.back().text;

  const std::string coloured = (dir.path() / "colours.srt").string();
  ASSERT_EQ(run_capsift({"ocr", kFixture, "-o", coloured, "--colours"}).status, 0);
  std::size_t fonts = 0;
  for (const ParsedCue& cue : parse_cues(text_of(coloured), true)) {
    if (cue.text.find("<font") == std::string::npos) continue;
    ++fonts;
    // Yellow text at the top; the dark text's near black fill.
    EXPECT_TRUE(cue.text.starts_with("{\\an8}<font color=\"#ffe600\">HOTEL") ||
                cue.text.starts_with("<font color=\"#141414\">Can you"))
        << cue.text;
    EXPECT_TRUE(cue.text.ends_with("</font>")) << cue.text;
  }
  EXPECT_EQ(fonts, 2u);

  const std::string vtt = (dir.path() / "colours.vtt").string();
  ASSERT_EQ(run_capsift({"ocr", kFixture, "-o", vtt, "--colours"}).status, 0);
  const std::string vtt_text = text_of(vtt);
  EXPECT_TRUE(
      vtt_text.starts_with("WEBVTT\n\nSTYLE\n::cue(.c141414) { color: #141414; }\n"
                           "::cue(.cffe600) { color: #ffe600; }\n\n00:00:10.010 --> "))
      << vtt_text;
  EXPECT_NE(vtt_text.find(" line:"), std::string::npos);
  EXPECT_NE(vtt_text.find("\n<c.cffe600>HOTEL"), std::string::npos);

  const std::string plain = (dir.path() / "plain.srt").string();
  ASSERT_EQ(run_capsift({"ocr", kFixture, "-o", plain, "--no-italics"}).status, 0);
  const std::string plain_text = text_of(plain);
  EXPECT_EQ(plain_text.find("<i>"), std::string::npos);
  EXPECT_NE(plain_text.find("{\\an8}"), std::string::npos);
}

// JSON: the schema and one object per cue, as the SubRip file has them;
// every cue below a confidence of 100 listed on standard error, the first
// twenty.
TEST_F(Ocr, JsonAndTheCuesToCheck) {
  const std::string json = (dir.path() / "out.json").string();
  const auto r = run_capsift({"ocr", kFixture, "-o", json, "--min-confidence", "100"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = text_of(json);
  EXPECT_TRUE(
      text.starts_with("{\"schema\": \"capsift-cues/1\", \"cues\": [\n{\"start\": 10.010, "
                       "\"end\": 13.013, \"text\": \"Where were you last night?\\nI "
                       "waited"))
      << text;
  EXPECT_TRUE(text.ends_with("}]}\n]}\n")) << text;
  EXPECT_EQ(std::ranges::count(text, '\n'), 2 + 10);
  EXPECT_NE(text.find("\"position\": {\"placement\": \"top\", \"top\": 5.2, "), std::string::npos);
  EXPECT_NE(text.find("{\"text\": \"JOHN: \", \"italic\": false}, {\"text\": \"Where are you "
                      "going?\", \"italic\": true}"),
            std::string::npos)
      << text;
  // Every cue is less than wholly sure: all ten listed with their times.
  const auto cues = parse_cues(text_of(kTruth), true);
  std::istringstream err(r.err);
  std::string line;
  std::getline(err, line);
  EXPECT_EQ(line, "  Check 10 cues of track 0 read with less than 100% confidence:");
  for (const ParsedCue& cue : cues) {
    std::getline(err, line);
    EXPECT_TRUE(line.starts_with("  " + cue.start + " --> " + cue.end + "  ")) << line;
  }
  EXPECT_FALSE(std::getline(err, line)) << line;
  // The default threshold lists none of the fixture's.
  const auto quiet = run_capsift({"ocr", kFixture, "-o", json});
  EXPECT_EQ(quiet.err, "");
}

TEST_F(Ocr, MissingLanguageModelIsOneLineAndWritesNothing) {
  const std::string out = (dir.path() / "out.srt").string();
  const auto r = run_capsift({"ocr", kFixture, "-o", out, "--lang", "eng+zzz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: OCR: no Tesseract model for language \"zzz\" (install the package "
            "tesseract-ocr-zzz)\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Ocr, ForcedOnlyReadsTheForcedSubtitlesAlone) {
  // The fixture with every other showing display set's objects flagged
  // forced.
  auto sets = extract_display_sets(kFixture, std::nullopt);
  ASSERT_TRUE(sets);
  std::size_t shown = 0, flagged = 0;
  for (DisplaySet& set : *sets) {
    auto pcs = PcsData::parse(set.segments.front().payload);
    ASSERT_TRUE(pcs);
    if (pcs->objects.empty() || pcs->palette_only) continue;
    if (shown++ % 2) continue;
    for (auto& o : pcs->objects) o.forced = true;
    set.segments.front().payload = pcs->to_bytes();
    ++flagged;
  }
  const auto forced_sup = dir.path() / "forced.sup";
  ASSERT_TRUE(write_sup_file(*sets, forced_sup));
  const std::string all = (dir.path() / "all.srt").string();
  const std::string forced = (dir.path() / "forced.srt").string();
  ASSERT_EQ(run_capsift({"ocr", forced_sup.string(), "-o", all}).status, 0);
  const auto r = run_capsift({"ocr", forced_sup.string(), "-o", forced, "--forced-only"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto every = parse_cues(text_of(all), true);
  const auto only = parse_cues(text_of(forced), true);
  EXPECT_GT(only.size(), 0u);
  EXPECT_LT(only.size(), every.size());
  // Each forced cue is one of the whole track's, at its times.
  for (const ParsedCue& cue : only) {
    EXPECT_TRUE(std::ranges::any_of(
        every, [&](const ParsedCue& c) { return c.start == cue.start && c.text == cue.text; }))
        << cue.start << " " << cue.text;
  }
}

// A Matroska file of ten tracks (numbers 1 to 10) of two of the fixture's
// epochs each, each track from a different epoch on (test::rotated_tracks;
// tracks 7 to 10 are 1 to 4 again), one Cluster per display set in time
// order.
std::vector<std::uint8_t> ten_track_mkv(const std::vector<DisplaySet>& sets) {
  const auto tracks = test::rotated_tracks(sets, 10, 2);
  synth::mkv::File file;
  std::multimap<std::uint64_t, synth::mkv::Block> blocks;  // by time in ms
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    const std::uint64_t number = k + 1;
    file.tracks.push_back({number, 100 + number, {}, {}, {}});
    for (const DisplaySet& set : tracks[k]) {
      synth::Bytes data;
      for (const PgsSegment& segment : set.segments) {
        synth::append(data, synth::raw_segment(static_cast<std::uint8_t>(segment.segment_type),
                                               segment.payload));
      }
      blocks.emplace(set.pts / 90, synth::mkv::Block{number, 0, std::move(data), false});
    }
  }
  for (auto& [ms, block] : blocks) {
    file.clusters.push_back({ms, {std::move(block)}, false});
  }
  file.duration = static_cast<double>(blocks.rbegin()->first + 5000);
  return synth::mkv::build(file);
}

// Ten tracks read in one run share its engines: each track's file is the
// one the track gives read alone (the first six, which all differ, read
// alone; the others are the same as the first four).
TEST_F(Ocr, TracksReadTogetherGiveWhatEachGivesAlone) {
  auto sets = extract_display_sets(kFixture, std::nullopt);
  ASSERT_TRUE(sets);
  // The fixture's first six epochs.
  std::size_t epochs = 0;
  std::erase_if(*sets, [&](const DisplaySet& set) {
    epochs += set.composition_state == CompositionState::EpochStart;
    return epochs > 6;
  });
  const auto mkv = dir.path() / "ten.mks";
  {
    const auto bytes = ten_track_mkv(*sets);
    std::ofstream(mkv, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  const auto r =
      run_capsift({"ocr", mkv.string(), "-o", (dir.path() / "all" / "{id}.srt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> alone;
  for (int id = 1; id <= 6; ++id) {
    const std::string out = (dir.path() / ("alone" + std::to_string(id) + ".srt")).string();
    ASSERT_EQ(run_capsift({"ocr", mkv.string(), "-t", std::to_string(id), "-o", out}).status, 0);
    alone.push_back(text_of(out));
    EXPECT_FALSE(alone.back().empty());
    if (id > 1) {
      EXPECT_NE(alone.back(), alone.front()) << "track " << id;
    }
  }
  for (int id = 1; id <= 10; ++id) {
    EXPECT_EQ(text_of(dir.path() / "all" / (std::to_string(id) + ".srt")), alone[(id - 1) % 6])
        << "track " << id;
  }
}

// TESSDATA_PREFIX for the life of the object, as it was before after.
class ModelsFolder {
 public:
  explicit ModelsFolder(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("TESSDATA_PREFIX")) old_ = old;
    ::setenv("TESSDATA_PREFIX", folder.c_str(), 1);
  }
  ~ModelsFolder() {
    if (old_) {
      ::setenv("TESSDATA_PREFIX", old_->c_str(), 1);
    } else {
      ::unsetenv("TESSDATA_PREFIX");
    }
  }
  ModelsFolder(const ModelsFolder&) = delete;
  ModelsFolder& operator=(const ModelsFolder&) = delete;

 private:
  std::optional<std::string> old_;
};

// A model file that cannot be a model is one error line naming it, before
// anything is written, and none of the engine's own lines; the one of 8 GiB
// (sparse) is refused by its size, before the engine would allocate it.
TEST_F(Ocr, UnusableModelFileIsOneLineNamingIt) {
  const auto installed = ocr::find_models("eng");
  ASSERT_TRUE(installed);
  const std::string model = text_of(*installed / "eng.traineddata");
  // A table of 24 entries with only the first present: no LSTM recogniser.
  std::string legacy(4 + 24 * 8, '\xff');
  legacy.replace(0, 12, std::string("\x18\0\0\0\xc4\0\0\0\0\0\0\0", 12));
  legacy += "legacy data";
  struct Case {
    std::string name;
    std::string bytes;
    std::uintmax_t size = 0;  // when not 0: the file is made this size, sparse
    std::string says;
  };
  const std::vector<Case> cases = {
      {"empty", "", 0, "is empty"},
      {"truncated", model.substr(0, model.size() / 2), 0, "is damaged or truncated"},
      {"header only", model.substr(0, 100), 0, "is damaged or truncated"},
      {"not a model", "Not a model at all, but a text file.\n", 0, "is damaged or truncated"},
      {"no LSTM", legacy, 0, "has no LSTM recogniser (Tesseract 4's models or later)"},
      {"8 GiB", model, std::uintmax_t{8} << 30,
       "is 8589934592 bytes, more than a model can be (at most 268435456)"},
  };
  const auto models = dir.path() / "models";
  std::filesystem::create_directories(models);
  const ModelsFolder prefix(models);
  const auto file = models / "eng.traineddata";
  const std::string out = (dir.path() / "out.srt").string();
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    if (c.size) std::filesystem::resize_file(file, c.size);
    const auto r = run_capsift({"ocr", kFixture, "-o", out});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "Error: OCR: the Tesseract model " + file.string() + " " + c.says + "\n")
        << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
}

TEST(OcrArguments, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"ocr"},
       "Usage: capsift ocr <file> -o <out.srt|out.vtt|-> [-t <id>] [--lang CODE] "
       "[--forced-only] [--start TIME] [--end TIME] [-j N]\n"},
      {{"ocr", "x.sup"}, "Missing -o <output.srt>\n"},
      {{"ocr", "x.sup", "-o", "a.srt", "--lang"}, "Missing value for --lang\n"},
      {{"ocr", "x.sup", "-o", "a.srt", "-j", "0"}, "Invalid value for -j: 0 (use 1 to 64)\n"},
      {{"ocr", "x.sup", "-o", "{bad}.srt"},
       "Unknown field in -o: {bad} (use {stem}, {id}, {lang}, {forced}, {default} or {name})\n"},
      {{"ocr", "x.sup", "-o", "a.srt", "--raw-payloads"}, "Unknown option: --raw-payloads\n"},
  };
  for (const Case& c : cases) {
    const auto r = run_capsift(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
}

// capsift without capsift-ocr beside it or in ../libexec/capsift (a copy
// alone in a folder): one error line naming where it looked last, and the
// other commands work all the same.
TEST(OcrArguments, MissingOcrProgramIsOneLine) {
  const TempDir dir;
  const std::filesystem::path alone = dir.path() / "bin" / "capsift";
  std::filesystem::create_directories(alone.parent_path());
  std::filesystem::copy_file(CAPSIFT_EXE, alone);
  const auto r = run(alone.string(), {"ocr", kFixture, "-o", (dir.path() / "a.srt").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: OCR: cannot start " +
                       (dir.path() / "libexec/capsift/capsift-ocr").string() +
                       ": No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.srt"));
  EXPECT_EQ(run(alone.string(), {"--version"}).status, 0);
}

TEST(OcrArguments, SeveralTracksGetOneFileEach) {
  if (!ocr::find_models("eng+deu"))
    GTEST_SKIP() << "Tesseract's eng and deu models are not installed";
  TempDir dir;
  const std::string input = kData + "/mkv/i_subtitles_only.mks";
  const auto r = run_capsift({"ocr", input, "-o", (dir.path() / "{lang}.srt").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  Track 1 (eng) -> "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Track 2 (deu) -> "), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "en.srt"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "de.srt"));
  const auto to_stdout = run_capsift({"ocr", input, "-o", "-"});
  EXPECT_EQ(to_stdout.status, 1);
  EXPECT_EQ(to_stdout.err,
            "Cannot write several tracks to standard output (-o -): choose one with -t\n");
}

}  // namespace
}  // namespace capsift::test
#endif
