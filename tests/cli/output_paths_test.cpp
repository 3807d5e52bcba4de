/*
 * Tests turning one -o path into a name per track with split_output_path(...).track_path, and
 * refusing any output that is the input file under another spelling. The InputGuard fixture makes
 * a fresh temporary folder per test, holding a small input file and a subfolder, and removes it
 * afterwards.
 */
#include "capsift/output_names.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace capsift::cli {
namespace {

TEST(SplitOutputPath, PerTrackNames) {
  struct Case {
    const char* output;
    const char* track3;
  };
  // "_track3" goes before the last extension, and a name without one gets ".sup". A leading-dot
  // name is all stem, and repeated slashes collapse. "a/..", "/" and "" fall back to the stem
  // "output", with "./" for the last two. "trailing." keeps its lone dot as the extension.
  const Case cases[] = {
      {"subs/movie.sup", "subs/movie_track3.sup"},
      {"movie", "movie_track3.sup"},
      {"movie.en.sup", "movie.en_track3.sup"},
      {".hidden", ".hidden_track3.sup"},
      {"dir/x.mks", "dir/x_track3.mks"},
      {"/abs/x.sup", "/abs/x_track3.sup"},
      {"/x.sup", "/x_track3.sup"},
      {"./x.sup", "./x_track3.sup"},
      {"a//b/", "a/b_track3.sup"},
      {"a/..", "a/output_track3.sup"},
      {"/", "./output_track3.sup"},
      {"", "./output_track3.sup"},
      {"trailing.", "trailing_track3."},
      // Bytes that are not UTF-8 become U+FFFD in stem and extension, not in
      // the directory.
      {"r\xe9p/sortie\xe9.s\xffp", "r\xe9p/sortie\xEF\xBF\xBD_track3.s\xEF\xBF\xBDp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_output_path(c.output).track_path(3), c.track3) << '"' << c.output << '"';
  }
}

class InputGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so concurrent runs and separate
    // tests never share a folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("capsift_guard_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "sub");
    // The input must exist before the symlink and hard link below can point at it.
    std::ofstream(dir_ / "in.sup") << "PG";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string at(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(InputGuard, RefusesEverySpellingOfTheInput) {
  // A symlink and a hard link give spellings that differ in text but reach the same file, so
  // refusal has to follow the file itself.
  std::filesystem::create_symlink(dir_ / "in.sup", dir_ / "link.sup");
  std::filesystem::create_hard_link(dir_ / "in.sup", dir_ / "hard.sup");
  const std::string input = at("in.sup");
  for (const std::string& output :
       {at("in.sup"), at("sub/../in.sup"), at("./in.sup"), at("link.sup"), at("hard.sup")}) {
    // The input's spelling comes second, so every output in the list has to be checked, not only
    // the first.
    const std::string outputs[] = {at("other.sup"), output};
    auto r = refuse_input_overwrite(input, outputs);
    ASSERT_FALSE(r.has_value()) << output;
    // The message quotes the output exactly as passed, not its resolved path.
    EXPECT_EQ(r.error().to_string(), "I/O error: output file " + output + " is the input file");
  }
  // Neither a file that does not exist yet nor a folder other than the input is refused.
  const std::string fine[] = {at("new.sup"), at("sub")};
  EXPECT_TRUE(refuse_input_overwrite(input, fine));
}

}  // namespace
}  // namespace capsift::cli
