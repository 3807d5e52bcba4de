// Damaged copies of every real sample: cut short at many offsets, and with
// bytes flipped at seeded random places. Whatever the damage, each command
// must end with status 0, or with status 1 and exactly one "Error: " line
// (check also with status 2: findings on standard output, nothing on
// standard error); a sanitizer report or a crash shows up as anything else.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/disc_fixture.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_file.hpp"

namespace capsift::test {
namespace {

constexpr int kCuts = 8;
constexpr int kFlippedCopies = 8;
constexpr int kFlipsPerCopy = 16;

void expect_orderly(const RunResult& r, const std::string& what) {
  ASSERT_TRUE(r.status == 0 || r.status == 1) << what << " status " << r.status << "\n" << r.err;
  if (r.status == 1) {
    EXPECT_TRUE(r.err.starts_with("Error: ")) << what << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << "\n" << r.err;
  }
}

// check reports damage as findings: status 2 with a summary line last.
void expect_checked(const RunResult& r, const std::string& what) {
  if (r.status != 2) return expect_orderly(r, what);
  EXPECT_EQ(r.err, "") << what;
  EXPECT_TRUE(r.out.ends_with(" finding\n") || r.out.ends_with(" findings\n") ||
              r.out.ends_with(" not shown)\n"))
      << what << "\n"
      << r.out;
}

void run_commands(const TempDir& dir, const std::filesystem::path& file, const std::string& what) {
  const std::string path = file.string();
  expect_orderly(run_capsift({"tracks", path}), "tracks " + what);
  expect_orderly(run_capsift({"extract", path, "-o", (dir.path() / "out.sup").string()}),
                 "extract " + what);
  expect_orderly(run_capsift({"stream", path}), "stream " + what);
  expect_checked(run_capsift({"check", path}), "check " + what);
}

class CorruptionSweep : public testing::TestWithParam<const char*> {};

TEST_P(CorruptionSweep, DamagedCopiesFailInAnOrderlyWay) {
  const auto original = read_file(std::string(CAPSIFT_TESTDATA) + "/" + GetParam());
  ASSERT_GT(original.size(), 4096u);
  const std::string name = std::filesystem::path(GetParam()).filename().string();
  const TempDir dir;

  // Cuts: a few inside the headers, the rest spread over the file.
  std::vector<std::size_t> cuts = {3, 100, 1000};
  for (int i = 1; cuts.size() < kCuts; ++i) cuts.push_back(original.size() * i / 6 + 7);
  for (const std::size_t cut : cuts) {
    const auto file = dir.write(name, std::span(original).first(cut));
    run_commands(dir, file, name + " cut at " + std::to_string(cut));
  }

  std::mt19937_64 random(0xC0FFEE);
  for (int copy = 0; copy < kFlippedCopies; ++copy) {
    auto damaged = original;
    std::string where;
    for (int i = 0; i < kFlipsPerCopy; ++i) {
      // Half the damage lands in the first 64 KiB, where the headers and
      // indexes the readers trust live.
      const std::size_t span =
          i % 2 ? damaged.size() : std::min<std::size_t>(damaged.size(), 65536);
      const std::size_t at = random() % span;
      damaged[at] ^= static_cast<std::uint8_t>(1 + random() % 255);
      where += " " + std::to_string(at);
    }
    const auto file = dir.write(name, damaged);
    run_commands(dir, file, name + " flipped at" + where);
  }
}

// A disc folder whose main playlist is cut at every few bytes and flipped
// at seeded random places: the folder, and the playlist itself, must still
// fail in an orderly way.
TEST(CorruptionSweepPlaylist, DamagedPlaylistsFailInAnOrderlyWay) {
  const TempDir dir;
  const std::filesystem::path disc = write_fixture_disc(dir);
  const std::filesystem::path mpls = disc / "BDMV/PLAYLIST/00001.mpls";
  const auto original = read_file(mpls);
  const auto runs = [&](const std::string& what) {
    run_commands(dir, disc, "disc with playlist " + what);
    run_commands(dir, mpls, "playlist " + what);
  };
  for (std::size_t cut = 0; cut < original.size(); cut += original.size() / kCuts + 1) {
    dir.write("disc/BDMV/PLAYLIST/00001.mpls", std::span(original).first(cut));
    runs("cut at " + std::to_string(cut));
  }
  std::mt19937_64 random(0xC0FFEE);
  for (int copy = 0; copy < kFlippedCopies; ++copy) {
    auto damaged = original;
    std::string where;
    for (int i = 0; i < 4; ++i) {
      const std::size_t at = random() % damaged.size();
      damaged[at] ^= static_cast<std::uint8_t>(1 + random() % 255);
      where += " " + std::to_string(at);
    }
    dir.write("disc/BDMV/PLAYLIST/00001.mpls", damaged);
    runs("flipped at" + where);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, CorruptionSweep,
                         testing::Values("fre_576p.sup", "mkv/i_subtitles_only.mks",
                                         "mkv/c_no_cues.mkv", "mkv/e_header_removal.mkv",
                                         "mkv/f_ffmpeg.mkv", "mkv/d_blockgroups.mkv",
                                         "ts/eng_ger.ts", "ts/eng_ger.m2ts",
                                         "bdmv/BDMV/STREAM/00001.m2ts"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace_if(
                               n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return n;
                         });

}  // namespace
}  // namespace capsift::test
