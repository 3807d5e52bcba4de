// The command line for people and scripts, run as a user would: the
// version, tracks --json, several inputs, output name templates, -j, and
// the progress line on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "capsift/version.hpp"
#include "ndjson/json.hpp"
#include "support/mask_times.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace capsift::test {
namespace {

const std::string kData = CAPSIFT_TESTDATA;
const std::string kMks = kData + "/mkv/i_subtitles_only.mks";
const std::string kWebm = kData + "/mkv/j_doctype_webm.webm";
const std::string kTs = kData + "/ts/eng_ger.ts";
const std::string kM2ts = kData + "/ts/eng_ger.m2ts";
const std::string kClip = kData + "/bdmv/BDMV/STREAM/00001.m2ts";
const std::string kSup = kData + "/eng_1080p.sup";

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SeveralFiles : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
    options.cwd = dir_.string();
    return run_capsift(args, options);
  }
  // Empties the test's folder for another run.
  void clear() const {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // Every file under the test's folder, as "relative/path size".
  std::vector<std::string> files() const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      if (!e.is_regular_file()) continue;
      found.push_back(std::filesystem::relative(e.path(), dir_).string() + " " +
                      std::to_string(e.file_size()));
    }
    std::ranges::sort(found);
    return found;
  }

  TempDir temp_;
  const std::filesystem::path& dir_ = temp_.path();
};

TEST_F(SeveralFiles, Version) {
  for (const char* word : {"--version", "version"}) {
    const auto r = run({word});
    EXPECT_EQ(r.out, std::string("capsift ") + CAPSIFT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// The JSON document, read back, says what the text lines say, field by
// field, for every kind of container.
TEST_F(SeveralFiles, TracksJsonAgreesWithTheTextLines) {
  const std::vector<std::string> inputs = {kMks, kWebm, kTs, kM2ts, kClip, kSup};
  std::vector<std::string> args = {"tracks", "--json"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const auto r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto parsed = cli::json_parse_value(r.out, 0);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(r.out.substr(parsed->end), "\n");
  const cli::JsonValue& doc = parsed->value;
  EXPECT_EQ(doc.find("schema")->as_number(), 1.0);
  const auto* files = doc.find("files")->as_array();
  ASSERT_EQ(files->size(), inputs.size());
  const std::string containers[] = {"Matroska", "WebM", "TransportStream", "M2ts", "M2ts", "Sup"};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const cli::JsonValue& file = (*files)[i];
    EXPECT_EQ(*file.find("path")->as_string(), inputs[i]);
    EXPECT_TRUE(file.find("error")->is_null());
    EXPECT_EQ(*file.find("container")->as_string(), containers[i]);
    // The text lines, rebuilt from the JSON.
    std::string lines = "PGS tracks found:\n";
    for (const cli::JsonValue& t : *file.find("tracks")->as_array()) {
      const auto id = static_cast<std::uint32_t>(*t.find("id")->as_number());
      const std::string format = containers[i] == "WebM" ? "Matroska" : containers[i];
      lines += "  Track " + std::to_string(id) + ": language=" +
               (t.find("language")->is_null() ? "unknown" : *t.find("language")->as_string()) +
               ", format=" + format;
      if (!t.find("name")->is_null()) lines += ", name=\"" + *t.find("name")->as_string() + "\"";
      if (t.find("default")->as_bool() == true) lines += ", default";
      if (t.find("forced")->as_bool() == true) lines += ", forced";
      if (const auto n = t.find("display_sets")->as_number()) {
        lines += ", display_sets=" + std::to_string(static_cast<std::uint64_t>(*n));
      }
      if (const auto indexed = t.find("indexed")->as_bool()) {
        lines += std::string(", has_cues=") + (*indexed ? "true" : "false");
      }
      lines += "\n";
      const char* own_key = format == "Matroska" ? "track_number"
                            : format == "Sup"    ? nullptr
                                                 : "pid";
      if (own_key) {
        EXPECT_EQ(t.find(own_key)->as_number(), id) << inputs[i];
      }
    }
    EXPECT_EQ(lines, run({"tracks", inputs[i]}).out) << inputs[i];
  }
}

TEST_F(SeveralFiles, OneBadFileInTheMiddle) {
  const std::string missing = "missing.mkv";
  const std::string no_such = "I/O error: No such file or directory (os error 2)";

  const auto text = run({"tracks", kSup, missing, kMks});
  EXPECT_EQ(text.out,
            kSup + ":\n" + run({"tracks", kSup}).out + kMks + ":\n" + run({"tracks", kMks}).out);
  EXPECT_EQ(text.err, "Error: missing.mkv: " + no_such + "\n");
  EXPECT_EQ(text.status, 1);

  const auto json = run({"tracks", kSup, missing, "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "Error: missing.mkv: " + no_such + "\n");
  auto doc = cli::json_parse_value(json.out, 0);
  ASSERT_TRUE(doc);
  const auto& files = *doc->value.find("files")->as_array();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].find("error")->is_null());
  EXPECT_EQ(*files[1].find("error")->as_string(), no_such);
  EXPECT_TRUE(files[1].find("container")->is_null());
  EXPECT_TRUE(files[1].find("tracks")->as_array()->empty());

  const auto extract = run({"extract", kSup, missing, kMks, "-o", "out/"});
  EXPECT_EQ(mask_times(extract.out),
            "Extracting all PGS tracks from: " + kSup +
                "\nFound 1 tracks, 34 display sets in Ts\n"
                "  Track 0 -> out/eng_1080p_track0.sup (331437 bytes)\n"
                "Done in Ts total\n"
                "Extracting all PGS tracks from: missing.mkv\n"
                "Extracting all PGS tracks from: " +
                kMks +
                "\nFound 2 tracks, 61 display sets in Ts\n"
                "  Track 1 -> out/i_subtitles_only_track1.sup (331437 bytes)\n"
                "  Track 2 -> out/i_subtitles_only_track2.sup (209896 bytes)\n"
                "Done in Ts total\n");
  EXPECT_EQ(extract.err, "Error: missing.mkv: " + no_such + "\n");
  EXPECT_EQ(extract.status, 1);
  EXPECT_EQ(read_file(dir_ / "out/eng_1080p_track0.sup"), read_file(kSup));
}

TEST_F(SeveralFiles, NameTemplates) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {{"-o", "{stem}/{lang}{forced}{default}.{id}.sup"},
       {"i_subtitles_only/de.forced.2.sup 209896", "i_subtitles_only/en.1.sup 331437"}},
      {{"--media-server-names", "-o", "lib"},
       {"lib/i_subtitles_only.de.forced.sup 209896", "lib/i_subtitles_only.en.sup 331437"}},
      {{"-t", "2", "-o", "{stem}.{lang}.sup"}, {"i_subtitles_only.de.sup 209896"}},
  };
  for (const Case& c : cases) {
    clear();
    std::vector<std::string> args = {"extract", kMks};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = run(args);
    EXPECT_EQ(r.status, 0) << c.options.back() << r.err;
    EXPECT_EQ(files(), c.files) << c.options.back();
  }
}

TEST_F(SeveralFiles, ArgumentErrorsWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"extract", kMks, "-o", "{stem}.sup"},
       "Two tracks would be written to i_subtitles_only.sup: track 1 of " + kMks +
           " and track 2 of " + kMks + "\n"},
      {{"extract", kMks, kMks, "-o", "out/"},
       "Two tracks would be written to out/i_subtitles_only_track1.sup: track 1 of " + kMks +
           " and track 1 of " + kMks + "\n"},
      {{"extract", kMks, kSup, "-o", "both.sup"}, "Unknown option: " + kSup + "\n"},
      {{"extract", kMks, "-o", "{stem}.{language}.sup"},
       "Unknown field in -o: {language} (use {stem}, {id}, {lang}, {forced}, {default} or "
       "{name})\n"},
      {{"extract", kMks, "-o", "x/", "-j", "0"}, "Invalid value for -j: 0 (use 1 to 64)\n"},
      {{"extract", kMks, "-o", "x/", "-j"}, "Missing value for -j\n"},
      {{"tracks", kMks, "--frobnicate"}, "Unknown option: --frobnicate\n"},
      {{"tracks", "--json"}, "Error: I/O error: No such file or directory (os error 2)\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_TRUE(files().empty()) << c.args.back();
  }
}

TEST_F(SeveralFiles, JobsGiveTheSameFilesAndReport) {
  const std::vector<std::string> inputs = {kMks, kTs, kSup, kClip};
  std::vector<RunResult> runs;
  std::vector<std::vector<std::string>> written;
  for (const char* jobs : {"1", "2"}) {
    clear();
    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"-o", "out/{stem}.{id}.sup", "-j", jobs});
    runs.push_back(run(args));
    written.push_back(files());
    EXPECT_EQ(runs.back().status, 0) << runs.back().err;
  }
  EXPECT_EQ(written[0].size(), 8u);
  EXPECT_EQ(written[0], written[1]);
  EXPECT_EQ(mask_times(runs[0].out), mask_times(runs[1].out));
}

// On a terminal the progress line is drawn and erased; on a pipe standard
// error holds nothing but the command's own lines.
TEST_F(SeveralFiles, ProgressOnlyOnATerminal) {
  const std::vector<std::string> args = {"extract", kTs, "-o", "out.sup", "--progress"};
  RunOptions terminal;
  terminal.stderr_terminal = true;
  const auto shown = run(args, terminal);
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.err.find("display sets"), std::string::npos) << shown.err;
  EXPECT_TRUE(shown.err.ends_with("\r\x1b[K")) << shown.err;

  const auto piped = run(args);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(mask_times(piped.out), mask_times(shown.out));

  const auto quiet = run({"extract", kTs, "-o", "out.sup", "--quiet"}, terminal);
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace capsift::test
