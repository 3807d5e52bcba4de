#include "capsift/track_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/temp_file.hpp"
#include "synth/pgs.hpp"

namespace capsift::cli {
namespace {

using synth::Bytes;

using test::read_file;

DisplaySet set_at(std::uint64_t pts, std::size_t ods) {
  DisplaySet set;
  set.pts = pts;
  set.segments = {PgsSegment{synth::pcs_payload(), pts, 0, SegmentType::Pcs},
                  PgsSegment{Bytes(ods, 0x5A), pts, 0, SegmentType::Ods},
                  PgsSegment{{}, pts, 0, SegmentType::End}};
  return set;
}

// A display set as the extractor hands it to extract: a view of it.
struct Viewed {
  explicit Viewed(const DisplaySet& set)
      : segments(set.segments.begin(), set.segments.end()),
        view{segments, set.pts, set.pts_ms, set.composition_state} {}
  std::vector<PgsSegmentView> segments;
  DisplaySetView view;
};

Bytes serialised(std::initializer_list<DisplaySet> sets) {
  Bytes out;
  for (const auto& set : sets) {
    for (const auto& s : set.segments) synth::append(out, s.to_bytes());
  }
  return out;
}

class TrackFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("capsift_track_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }
  std::filesystem::path dir_;
};

TEST_F(TrackFilesTest, StreamsEachTrackAndCommitsByRename) {
  // Large payloads cross the writer's 1 MiB blocks.
  const DisplaySet a1 = set_at(1, 60'000), a2 = set_at(2, 10), b1 = set_at(3, 65'000);
  {
    TrackFiles files(dir_);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(files.write(7, Viewed(a1).view));
    ASSERT_TRUE(files.write(3, Viewed(b1).view));
    ASSERT_TRUE(files.write(7, Viewed(a2).view));
    ASSERT_TRUE(files.finish());
    ASSERT_EQ(files.tracks().size(), 2u);
    EXPECT_EQ(files.tracks()[0].id, 7u);
    EXPECT_EQ(files.tracks()[0].display_sets, 21u);
    EXPECT_EQ(files.tracks()[0].segments, 63u);
    ASSERT_TRUE(files.commit(1, (dir_ / "b.sup").string()));
  }
  // Only the committed file is left.
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(read_file(dir_ / "b.sup"), serialised({b1}));
}

TEST_F(TrackFilesTest, CommitWritesThroughASymlink) {
  std::ofstream(dir_ / "target.sup") << "old contents";
  std::filesystem::create_symlink(dir_ / "target.sup", dir_ / "link.sup");
  TrackFiles files(dir_);
  const DisplaySet set = set_at(5, 100);
  ASSERT_TRUE(files.write(0, Viewed(set).view));
  ASSERT_TRUE(files.finish());
  ASSERT_TRUE(files.commit(0, (dir_ / "link.sup").string()));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.sup"));
  EXPECT_EQ(read_file(dir_ / "target.sup"), serialised({set}));
}

TEST_F(TrackFilesTest, MissingDirectoryFailsOnFirstWrite) {
  TrackFiles files(dir_ / "missing");
  auto r = files.write(0, Viewed(set_at(1, 1)).view);
  ASSERT_FALSE(r.has_value());
  // The error names the folder that is missing.
  EXPECT_EQ(r.error().to_string(), "I/O error: " + (dir_ / "missing").string() +
                                       ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace capsift::cli
