// Track names and languages from a file are text from outside: printed,
// they must not steer the terminal or forge report lines; filled into an
// output name template, they must not lead out of the folder it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/mask_times.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "synth/mkv.hpp"

namespace capsift::test {
namespace {

namespace fs = std::filesystem;
namespace mkv = synth::mkv;

// A Matroska file whose PGS tracks have these names, one display set each.
fs::path film_with_names(const TempDir& dir, const std::vector<std::string>& names) {
  mkv::File file;
  mkv::Cluster cluster;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint64_t number = i + 1;
    file.tracks.push_back({number, number, std::nullopt, {}, std::nullopt, names[i], "eng"});
    cluster.blocks.push_back({number, 0, mkv::bare_display_set(), false});
  }
  file.clusters.push_back(std::move(cluster));
  return dir.write("film.mkv", mkv::build(file));
}

std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), dir).string());
  }
  std::ranges::sort(found);
  return found;
}

// An escape sequence that retitles the terminal, and a newline followed by
// what looks like a second track's line: both printed as \xHH escapes.
TEST(TrackNames, ControlCharactersArePrintedEscaped) {
  const TempDir dir;
  const auto film = film_with_names(dir, {"\x1b]0;owned\x07"
                                          "Full",
                                          "SDH\n  Track 9: language=fr"});
  auto r = run_capsift({"tracks", film.string()});
  EXPECT_EQ(r.out,
            "PGS tracks found:\n"
            "  Track 1: language=en, format=Matroska, name=\"\\x1b]0;owned\\x07Full\", "
            "has_cues=false\n"
            "  Track 2: language=en, format=Matroska, name=\"SDH\\x0a  Track 9: language=fr\", "
            "has_cues=false\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // The JSON form escapes them its own way, as before.
  r = run_capsift({"tracks", "--json", film.string()});
  EXPECT_NE(r.out.find(R"("name":"\u001b]0;owned\u0007Full")"), std::string::npos) << r.out;

  // extract prints the paths that a name made, escaped alike; the files
  // have the names as they are.
  r = run_capsift({"extract", film.string(), "-o", "{name}.sup"},
                  RunOptions{"", dir.path().string()});
  EXPECT_EQ(mask_times(r.out), "Extracting all PGS tracks from: " + film.string() +
                                   "\n"
                                   "Found 2 tracks, 2 display sets in Ts\n"
                                   "  Track 1 -> \\x1b]0;owned\\x07Full.sup (37 bytes)\n"
                                   "  Track 2 -> SDH\\x0a  Track 9: language=fr.sup (37 bytes)\n"
                                   "Done in Ts total\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(dir.path() / "\x1b]0;owned\x07"
                                      "Full.sup"));
}

// A name of "." or ".." that stands as a whole folder in the template
// becomes "_": every output stays under subs/.
TEST(TrackNames, DotNamesStayInTheirFolder) {
  const TempDir dir;
  const auto film = film_with_names(dir, {"..", ".", "../.."});
  const auto r = run_capsift({"extract", film.string(), "-o", "subs/{name}/{stem}_{id}.sup"},
                             RunOptions{"", dir.path().string()});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_under(dir.path()),
            (std::vector<std::string>{"film.mkv", "subs/.._../film_3.sup", "subs/_/film_1.sup",
                                      "subs/_/film_2.sup"}));
}

}  // namespace
}  // namespace capsift::test
