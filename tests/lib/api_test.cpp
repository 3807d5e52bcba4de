/*
 * Tests the public entry points end to end: listing tracks, extracting display sets from a path or
 * an in-memory byte source, and writing them back as SUP. Most checks use one SUP fixture and
 * compare written bytes with read bytes exactly, so a change in how segments are parsed or
 * serialised shows up as a byte mismatch. Error cases compare the whole rendered message text, so
 * a change of wording fails them too.
 */
#include "capsift/api.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "capsift/extractor.hpp"
#include "support/temp_file.hpp"
#include "synth/pgs.hpp"

namespace capsift {
namespace {

// A SUP file's one track is expected to differ from a default PgsTrackInfo only in its container.
PgsTrackInfo sup_track() {
  PgsTrackInfo info;
  info.container = ContainerFormat::Sup;
  return info;
}

using synth::append;
using synth::Bytes;
using test::TempFile;

using test::read_file;

// CAPSIFT_TESTDATA is a path macro that the test build supplies.
const std::filesystem::path kFixture = std::filesystem::path(CAPSIFT_TESTDATA) / "fre_576p.sup";

TEST(ListPgsTracks, SupHasOneTrack) {
  auto tracks = list_pgs_tracks(kFixture);
  ASSERT_TRUE(tracks.has_value());
  ASSERT_EQ(tracks->size(), 1u);
  EXPECT_EQ((*tracks)[0], sup_track());
  EXPECT_EQ(list_pgs_tracks("/nonexistent.sup").error().to_string(),
            "I/O error: No such file or directory (os error 2)");
}

TEST(ExtractDisplaySets, FixtureRoundTripsByteForByte) {
  auto sets = extract_display_sets_with_stats(kFixture, std::nullopt);
  ASSERT_TRUE(sets.has_value());
  EXPECT_EQ(sets->first.size(), 22u);
  const auto size = std::filesystem::file_size(kFixture);
  // The expected stats pair the file size with that size plus five, so any change in how much is
  // read fails here.
  EXPECT_EQ(sets->second, (IoStats{size, size + 5}));

  TempFile out(Bytes{}, ".sup");
  // Writing the 22 extracted sets must reproduce the fixture byte for byte.
  ASSERT_TRUE(write_sup_file(sets->first, out.path()));
  EXPECT_EQ(read_file(out.path()), read_file(kFixture));

  // A track id with no data yields an empty list, not an error.
  auto missing = extract_display_sets(kFixture, 99);
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->empty());

  auto grouped = extract_all_display_sets(kFixture);
  ASSERT_TRUE(grouped.has_value());
  ASSERT_EQ(grouped->size(), 1u);
  // Grouping by track gives a single group holding exactly the sets from the plain extraction.
  EXPECT_EQ((*grouped)[0].display_sets, sets->first);
}

// A file's bytes given as a source read as the file does: the same
// description, the same display sets in the same order, the same counts;
// only the name is gone.
TEST(ByteSourceInput, ReadsAsItsFile) {
  const std::filesystem::path data(CAPSIFT_TESTDATA);
  for (const std::filesystem::path& path :
       {kFixture, data / "mkv" / "d_blockgroups.mkv", data / "mkv" / "c_no_cues.mkv",
        data / "ts" / "eng_ger.ts"}) {
    SCOPED_TRACE(path.string());
    const auto source = memory_source(read_file(path));
    auto described = describe_source(source);
    ASSERT_TRUE(described) << described.error().to_string();
    const auto want_described = describe_file(path);
    EXPECT_EQ(described->format, want_described->format);
    EXPECT_EQ(described->container, want_described->container);
    EXPECT_EQ(described->tracks, want_described->tracks);
    // Each input is compared twice: once whole and once from 20 000 ms on.
    for (const bool ranged : {false, true}) {
      ExtractOptions options;
      if (ranged) options.start_ms = 20'000.0;
      auto from_file = Extractor::open(path, options);
      auto from_source = Extractor::open(source, options);
      ASSERT_TRUE(from_file && from_source);
      // A memory source has no name, so its path is empty.
      EXPECT_EQ(from_source->path(), std::filesystem::path());
      EXPECT_EQ(from_source->tracks(), from_file->tracks());
      std::vector<std::pair<std::uint32_t, DisplaySet>> want, got;
      for (auto& item : *from_file) want.emplace_back(item->track_id, item->display_set);
      for (auto& item : *from_source) got.emplace_back(item->track_id, item->display_set);
      EXPECT_FALSE(want.empty());
      EXPECT_EQ(got, want);
      EXPECT_EQ(from_source->stats(), from_file->stats());
    }
  }
  EXPECT_EQ(describe_source(nullptr).error().to_string(), "I/O error: no byte source to read");
}

TEST(WriteSupFile, SegmentsBackToBack) {
  Bytes file = synth::sup_display_set(4500, Bytes(20'000, 0x33));  // payload beyond the buffer
  TempFile in(file);
  auto sets = extract_display_sets(in.path(), 0);
  ASSERT_TRUE(sets.has_value());
  ASSERT_EQ(sets->size(), 1u);
  // The one display set keeps all five segments, including the oversized payload.
  ASSERT_EQ((*sets)[0].segments.size(), 5u);
  // The output starts with three bytes of content, so the exact match below shows that writing
  // replaces what was there.
  TempFile out(Bytes{1, 2, 3}, ".sup");
  ASSERT_TRUE(write_sup_file(*sets, out.path()));
  EXPECT_EQ(read_file(out.path()), file);

  // An empty list still succeeds and truncates the file to zero bytes.
  ASSERT_TRUE(write_sup_file({}, out.path()));
  EXPECT_EQ(std::filesystem::file_size(out.path()), 0u);

  EXPECT_EQ(write_sup_file({}, "/nonexistent/dir/x.sup").error().to_string(),
            "I/O error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace capsift
