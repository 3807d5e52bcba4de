/*
 * Tests prepare_mkv_metadata and mkv_track_to_info on whole Matroska files built in memory.
 * MkvFile places a SeekHead as the Segment's first child and points its entries at the given
 * children, or at fixed offsets, so elements can be placed after the first Cluster and reached
 * only through the index. Small builders supply Info, Tracks with one video and two PGS entries,
 * Cues, Tags and a Cluster. The tests cover which problems only drop an optional part (Info, Cues,
 * Tags counts) and which fail the pass (missing Tracks, no PGS track, a Cues, Tracks or Info entry
 * landing on another element).
 */
#include "mkv/metadata.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ebml/ids.hpp"
#include "ebml/vint.hpp"
#include "support/bytes_reader.hpp"
#include "synth/ebml.hpp"

namespace capsift::mkv {
namespace {

namespace b = synth::ebml;
namespace ids = ebml::id;
using b::Bytes;
using test::BytesReader;

// A whole Matroska file: an EBML header, then a Segment whose first child
// is a SeekHead naming the given elements by ID. Each entry's position is
// where that element landed in `children`; an entry may instead point at a
// fixed relative offset.
struct MkvFile {
  struct Entry {
    std::uint64_t id;
    std::optional<std::uint64_t> relative;  // fixed position instead of the element's own
  };

  // The finished file: EBML header, Segment header with an 8-byte size, SeekHead, then the
  // children.
  Bytes bytes;
  // Offset of the SeekHead, where relative positions count from; a cue cluster position of 500
  // reads back as data_start + 500.
  std::uint64_t data_start = 0;

  MkvFile(const std::vector<Entry>& seek_entries, const std::vector<Bytes>& children) {
    const Bytes header =
        b::element(ids::kEbml, {b::uint(0x4286, 1), b::string(ids::kDocType, "matroska")});
    // SeekPosition is written in 4 bytes so the SeekHead's size does not
    // depend on the positions: lay out once, then fill them in.
    const auto seek_head = [&](const std::vector<std::uint64_t>& positions) {
      Bytes seeks;
      for (std::size_t i = 0; i < seek_entries.size(); ++i) {
        const Bytes s = b::element(ids::kSeek, {b::binary(ids::kSeekId, b::id(seek_entries[i].id)),
                                                b::uint(ids::kSeekPosition, positions[i], 4)});
        seeks.insert(seeks.end(), s.begin(), s.end());
      }
      return b::binary(ids::kSeekHead, seeks);
    };
    // Measured with all-zero positions; the real SeekHead has the same size.
    const std::size_t head_size = seek_head(std::vector<std::uint64_t>(seek_entries.size())).size();
    std::vector<std::uint64_t> positions;
    for (const Entry& e : seek_entries) {
      if (e.relative) {
        positions.push_back(*e.relative);
        continue;
      }
      // The SeekHead comes first, so the first child sits at head_size relative; with a 100-byte
      // first child, the second lands at head_size + 100.
      std::uint64_t offset = head_size;
      // An ID found among no children keeps 0, which is the SeekHead's own position.
      std::uint64_t found = 0;
      for (const Bytes& c : children) {
        BytesReader probe(c);
        // Each child is matched by its leading element ID alone; the first child with that ID is
        // taken.
        if (ebml::read_element_id(*probe)->value == e.id) {
          found = offset;
          break;
        }
        offset += c.size();
      }
      positions.push_back(found);
    }
    Bytes body = seek_head(positions);
    for (const Bytes& c : children) body.insert(body.end(), c.begin(), c.end());
    // The Segment size is written in 8 bytes, and data_start is taken right after it.
    bytes = b::concat({header, b::id(ids::kSegment), b::size(body.size(), 8)});
    data_start = bytes.size();
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
};

// A minimal entry with the type and codec ID of a PGS track; the extra children are appended after
// these four.
Bytes pgs_entry(std::uint64_t number, std::uint64_t uid, std::initializer_list<Bytes> extra) {
  Bytes children =
      b::concat({b::uint(ids::kTrackNumber, number), b::uint(ids::kTrackUid, uid),
                 b::uint(ids::kTrackType, 17), b::string(ids::kCodecId, "S_HDMV/PGS")});
  for (const Bytes& e : extra) children.insert(children.end(), e.begin(), e.end());
  return b::binary(ids::kTrackEntry, children);
}

// Track number 1 is not PGS, so it must be left out of track_numbers and tracks.
Bytes video_entry() {
  return b::element(ids::kTrackEntry,
                    {b::uint(ids::kTrackNumber, 1), b::uint(ids::kTrackUid, 11),
                     b::uint(ids::kTrackType, 1), b::string(ids::kCodecId, "V_MPEG4/ISO/AVC")});
}

// A non-default scale of 100,000, so the test can tell that Info was really read.
Bytes info() {
  return b::element(ids::kInfo,
                    {b::uint(ids::kTimestampScale, 100'000), b::float8(ids::kDuration, 250240.0)});
}

// Track 3 gets its language from LanguageBcp47 and has an empty ContentCompression, which reads
// back as zlib. Track 4 carries only legacy "ger", read back as "de", and no ContentEncodings, so
// it is absent from the compression map.
Bytes tracks() {
  return b::element(
      ids::kTracks,
      {video_entry(),
       pgs_entry(3, 33,
                 {b::string(ids::kLanguageBcp47, "en"), b::string(ids::kName, "English"),
                  b::element(ids::kContentEncodings,
                             {b::element(ids::kContentEncoding,
                                         {b::element(ids::kContentCompression, {})})})}),
       pgs_entry(4, 44,
                 {b::string(ids::kLanguage, "ger"), b::uint(ids::kFlagDefault, 0),
                  b::uint(ids::kFlagForced, 1)})});
}

// Times start at 1000 and grow by 1000 per point, so cues({1, 3, 1}) gives 1000, 2000 and 3000.
// Only the track 3 point at 2000 survives, because non-PGS tracks are filtered out.
Bytes cues(std::initializer_list<std::uint64_t> tracks) {
  Bytes points;
  std::uint64_t time = 0;
  for (std::uint64_t t : tracks) {
    const Bytes p = b::element(
        ids::kCuePoint,
        {b::uint(ids::kCueTime, time += 1000),
         b::element(ids::kCueTrackPositions,
                    {b::uint(ids::kCueTrack, t), b::uint(ids::kCueClusterPosition, 500)})});
    points.insert(points.end(), p.begin(), p.end());
  }
  // The points are given as raw content, so an empty list yields an empty Cues element.
  return b::binary(ids::kCues, points);
}

// The count is text and is keyed by track UID, not number: tags(44, "27") yields the frame count
// {44: 27}.
Bytes tags(std::uint64_t uid, std::string_view count) {
  return b::element(
      ids::kTags,
      {b::element(ids::kTag,
                  {b::element(ids::kTargets, {b::uint(ids::kTagTrackUid, uid)}),
                   b::element(ids::kSimpleTag, {b::string(ids::kTagName, "NUMBER_OF_FRAMES"),
                                                b::string(ids::kTagString, count)})})});
}

Bytes cluster() {
  return b::element(ids::kCluster, {b::uint(ids::kClusterTimestamp, 0)});
}

// Every entry points at the element's own position in the children.
const std::vector<MkvFile::Entry> kAllEntries = {
    {ids::kInfo, {}}, {ids::kTracks, {}}, {ids::kTags, {}}, {ids::kCues, {}}};

Result<MkvMetadata> metadata_of(const MkvFile& f) {
  BytesReader r(f.bytes);
  return prepare_mkv_metadata(*r);
}

TEST(PrepareMkvMetadata, ReadsEveryPart) {
  // The Cluster comes before Cues and Tags, so those two are reachable only through the SeekHead
  // entries.
  MkvFile f(kAllEntries, {info(), tracks(), cluster(), cues({1, 3, 1}), tags(44, "27")});
  BytesReader r(f.bytes);
  // The pass starts from the beginning wherever the reader stands.
  ASSERT_TRUE(r->skip(17));
  auto meta = prepare_mkv_metadata(*r);
  ASSERT_TRUE(meta) << meta.error().to_string();
  EXPECT_EQ(meta->segment.data_start, f.data_start);
  EXPECT_EQ(meta->segment.end, f.bytes.size());
  EXPECT_TRUE(meta->segment.first_cluster_position.has_value());
  EXPECT_EQ(meta->timestamp_scale, 100'000u);
  EXPECT_EQ(meta->duration, 250240.0);
  EXPECT_EQ(meta->track_numbers, (std::vector<std::uint64_t>{3, 4}));
  ASSERT_EQ(meta->tracks.size(), 2u);
  EXPECT_EQ(meta->tracks[0].language, "en");
  EXPECT_EQ(meta->tracks[1].language, "de");
  EXPECT_EQ(meta->compression.size(), 1u);
  EXPECT_EQ(meta->compression.at(3), ContentCompAlgo::zlib());
  ASSERT_TRUE(meta->cue_points);
  ASSERT_EQ(meta->cue_points->size(), 1u);
  EXPECT_EQ(meta->cue_points->front().track_number, 3u);
  EXPECT_EQ(meta->cue_points->front().time, 2000u);
  EXPECT_EQ(meta->cue_points->front().cluster_position, f.data_start + 500);
  EXPECT_EQ(meta->frame_counts, (FrameCounts{{44, 27}}));
}

TEST(PrepareMkvMetadata, OptionalParts) {
  // No Info, Cues that index only video, Tags whose offset holds no Tags.
  MkvFile f({{ids::kTracks, {}}, {ids::kCues, {}}, {ids::kTags, std::uint64_t{0}}},
            {tracks(), cluster(), cues({1, 1})});
  auto meta = metadata_of(f);
  ASSERT_TRUE(meta) << meta.error().to_string();
  EXPECT_EQ(meta->timestamp_scale, 1'000'000u);
  EXPECT_EQ(meta->duration, std::nullopt);
  EXPECT_EQ(meta->cue_points, std::nullopt);
  EXPECT_TRUE(meta->frame_counts.empty());
}

TEST(PrepareMkvMetadata, DamagedTagsCostOnlyTheCounts) {
  // The SeekHead's Tags entry points into the middle of the Tracks element.
  MkvFile f({{ids::kTracks, {}}, {ids::kTags, std::uint64_t{60}}}, {tracks(), cluster()});
  auto meta = metadata_of(f);
  ASSERT_TRUE(meta) << meta.error().to_string();
  EXPECT_TRUE(meta->frame_counts.empty());

  MkvFile cut({{ids::kTracks, {}}, {ids::kTags, {}}},
              {tracks(), b::concat({b::id(ids::kTags), b::size(40), b::id(ids::kTag)})});
  meta = metadata_of(cut);
  ASSERT_TRUE(meta) << meta.error().to_string();
  EXPECT_TRUE(meta->frame_counts.empty());
}

// A file cut short loses the index that mkvmerge writes last: an Info,
// Cues or Tags element past the end of the file, or running past it, is
// treated as missing, and the tracks are still listed.
TEST(PrepareMkvMetadata, ElementsPastTheEndAreMissing) {
  // Offsets 1 << 31 and 0xFFFFFFFF lie well past these small files; the last Cues header declares
  // 4096 bytes with none present.
  const std::vector<std::pair<const char*, MkvFile>> cases = {
      {"Info entry past the end of the file",
       MkvFile({{ids::kInfo, std::uint64_t{1} << 31}, {ids::kTracks, {}}}, {tracks()})},
      {"Cues entry far past the end of the file",
       MkvFile({{ids::kTracks, {}}, {ids::kCues, std::uint64_t{0xFFFFFFFF}}}, {tracks()})},
      {"Cues running past the end of the file",
       MkvFile({{ids::kTracks, {}}, {ids::kCues, {}}},
               {tracks(), b::concat({b::id(ids::kCues), b::size(4096, 4)})})},
  };
  for (const auto& [what, file] : cases) {
    auto meta = metadata_of(file);
    ASSERT_TRUE(meta) << what << ": " << meta.error().to_string();
    EXPECT_FALSE(meta->cue_points) << what;
    EXPECT_FALSE(meta->duration) << what;
    // The default scale shows that no Info was used.
    EXPECT_EQ(meta->timestamp_scale, 1'000'000u) << what;
    EXPECT_FALSE(meta->tracks.empty()) << what;
  }
}

// Unlike Tags, a Cues, Tracks or Info entry whose position holds some other element fails the
// pass.
TEST(PrepareMkvMetadata, Failures) {
  struct Case {
    const char* what;
    MkvFile file;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"Tracks only after the first Cluster", MkvFile({}, {info(), cluster(), tracks()}),
       "invalid MKV: Tracks element not found"},
      {"no PGS track", MkvFile({}, {b::element(ids::kTracks, {video_entry()}), cluster()}),
       "no PGS tracks found"},
      {"Cues entry pointing at the Tags",
       MkvFile({{ids::kTracks, {}}, {ids::kCues, std::uint64_t{0}}}, {tracks(), tags(44, "1")}),
       "invalid MKV: expected Cues element"},
      // SeekHead entries pointing back at the SeekHead itself or past the end
      // of the file are looked at once and refused.
      {"Tracks entry pointing at the SeekHead",
       MkvFile({{ids::kTracks, std::uint64_t{0}}}, {tracks(), cluster()}),
       "invalid MKV: expected Tracks element"},
      {"Info entry pointing into its own Seek",
       MkvFile({{ids::kInfo, std::uint64_t{5}}, {ids::kTracks, {}}}, {tracks(), cluster()}),
       "invalid MKV: expected Info element"},
  };
  for (const auto& c : cases) {
    auto meta = metadata_of(c.file);
    ASSERT_FALSE(meta) << c.what;
    EXPECT_EQ(meta.error().to_string(), c.error) << c.what;
  }

  // prepare_mkv_metadata checks the EBML header itself, so an unsupported DocType fails it before
  // any Segment is read.
  BytesReader webm_header_only(b::element(ids::kEbml, {b::string(ids::kDocType, "mkv")}));
  auto meta = prepare_mkv_metadata(*webm_header_only);
  ASSERT_FALSE(meta);
  EXPECT_EQ(meta.error().to_string(), "invalid EBML: unsupported DocType: mkv");
}

TEST(MkvTrackToInfo, Fields) {
  MkvPgsTrack track;
  track.track_number = 4;
  track.track_uid = 44;
  track.language = "de";
  track.name = "Deutsch";
  track.flag_default = false;
  track.flag_forced = true;
  PgsCuePoint cue;
  cue.track_number = 4;
  const std::optional<std::vector<PgsCuePoint>> cues = std::vector<PgsCuePoint>{cue};

  PgsTrackInfo expected;
  expected.track_id = 4;
  expected.language = "de";
  expected.name = "Deutsch";
  expected.display_set_count = 27;
  expected.is_default = false;
  expected.is_forced = true;
  expected.has_cues = true;
  expected.container = ContainerFormat::Matroska;
  // The count is found under UID 44, and the cue with track number 4 sets has_cues.
  EXPECT_EQ(mkv_track_to_info(track, {{44, 27}, {33, 34}}, cues), expected);

  // No count for another UID or without a UID; has_cues false, not absent,
  // without a cue index or without an entry for the track.
  expected.display_set_count.reset();
  expected.has_cues = false;
  EXPECT_EQ(mkv_track_to_info(track, {{33, 34}}, std::nullopt), expected);
  // Removing the UID loses the count even though 44 is in the map; the cue now names track 3, so
  // has_cues is false.
  track.track_uid.reset();
  cue.track_number = 3;
  EXPECT_EQ(mkv_track_to_info(track, {{44, 27}}, std::vector<PgsCuePoint>{cue}), expected);

  // Flags absent stay absent; the id is the track number's low 32 bits.
  MkvPgsTrack bare;
  // 2^32 + 7 truncates to 7.
  bare.track_number = (std::uint64_t{1} << 32) + 7;
  const PgsTrackInfo info = mkv_track_to_info(bare, {}, std::nullopt);
  EXPECT_EQ(info.track_id, 7u);
  EXPECT_EQ(info.is_default, std::nullopt);
  EXPECT_EQ(info.is_forced, std::nullopt);
  EXPECT_EQ(info.language, std::nullopt);
  EXPECT_EQ(info.has_cues, false);
  EXPECT_EQ(info.container, ContainerFormat::Matroska);
}

}  // namespace
}  // namespace capsift::mkv
