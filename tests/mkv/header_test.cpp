/*
 * Tests the Matroska header readers on hand-built byte strings fed through a BytesReader:
 * parse_ebml_header for the DocType check, parse_segment for the layout of top-level elements, and
 * parse_info for timing fields. SegmentFile assembles an EBML header, a Segment header and the
 * given children, and records the absolute offset of each child so expected positions come from
 * the bytes themselves. parse_segment reads from wherever the header parse leaves the reader, so
 * each layout test runs the two parsers in that order. The tests also pin down which troubles end
 * a scan quietly and which fail it.
 */
#include "mkv/header.hpp"

#include <gtest/gtest.h>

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

// The DocType sits between two other unsigned children, so the parser must find it among siblings,
// not just first.
Bytes ebml_header(std::string_view doc_type) {
  return b::element(ids::kEbml,
                    {b::uint(0x4286, 1), b::string(ids::kDocType, doc_type), b::uint(0x4287, 4)});
}

// A Segment header with an 8-byte size, as muxers write it; its data starts
// 12 bytes after its ID.
Bytes segment_header(std::uint64_t size) {
  return b::concat({b::id(ids::kSegment), b::size(size, 8)});
}

// SeekId holds the target's encoded ID bytes, not its numeric value; the position is relative to
// the Segment data start.
Bytes seek(std::uint64_t id, std::uint64_t position) {
  return b::element(ids::kSeek,
                    {b::binary(ids::kSeekId, b::id(id)), b::uint(ids::kSeekPosition, position)});
}

// Lays children out after the EBML header and a sized Segment header,
// remembering where each child starts.
struct SegmentFile {
  Bytes bytes;
  // Offset just past the Segment header; SeekPosition values are measured from here, so relative
  // 1000 means data_start + 1000.
  std::uint64_t data_start = 0;
  // Absolute file offsets of the children, in the order given.
  std::vector<std::uint64_t> offsets;

  // The body is joined first so a sized Segment header can carry its exact length; the Segment
  // then ends exactly at the end of the file.
  explicit SegmentFile(const std::vector<Bytes>& children, bool unknown_size = false) {
    Bytes body;
    for (const Bytes& c : children) body.insert(body.end(), c.begin(), c.end());
    bytes = ebml_header("matroska");
    // With unknown_size the size field is the 8-byte unknown marker, and the Segment's end is not
    // known from its header.
    const Bytes seg = unknown_size ? b::concat({b::id(ids::kSegment), b::unknown_size(8)})
                                   : segment_header(body.size());
    bytes.insert(bytes.end(), seg.begin(), seg.end());
    data_start = bytes.size();
    for (const Bytes& c : children) {
      offsets.push_back(bytes.size());
      bytes.insert(bytes.end(), c.begin(), c.end());
    }
  }
};

// A failed header parse is returned as is, and parse_segment is never reached.
Result<SegmentLayout> layout_of(const SegmentFile& f) {
  BytesReader r(f.bytes);
  if (auto h = parse_ebml_header(*r); !h) return fail(h.error());
  return parse_segment(*r);
}

TEST(ParseEbmlHeader, DocTypes) {
  struct Case {
    Bytes bytes;
    std::string expected;  // the DocType, or the error text
  };
  // Matching is exact: case, a trailing space and the empty string are all refused. Three bytes of
  // "mat" follow a DocType size of 8, so the read runs out and yields an I/O error. A two-byte
  // prefix cannot complete an ID VINT. An unknown-size EBML header reports its DocType as missing.
  const std::vector<Case> cases = {
      {ebml_header("matroska"), "matroska"},
      {ebml_header("webm"), "webm"},
      {ebml_header("Webm"), "invalid EBML: unsupported DocType: Webm"},
      {ebml_header("matroska "), "invalid EBML: unsupported DocType: matroska "},
      {ebml_header(""), "invalid EBML: unsupported DocType: "},
      // The second DocType decides.
      {b::element(ids::kEbml, {b::string(ids::kDocType, "avi"), b::string(ids::kDocType, "webm")}),
       "webm"},
      {b::element(ids::kEbml, {b::uint(0x4286, 1)}), "invalid EBML: missing DocType"},
      {b::element(ids::kEbml, {}), "invalid EBML: missing DocType"},
      {b::element_unknown_size(ids::kEbml, {b::string(ids::kDocType, "webm")}),
       "invalid EBML: missing DocType"},
      {segment_header(0), "invalid EBML: expected EBML header (0x1A45DFA3), got 0x18538067"},
      {b::element(0xEC, {}), "invalid EBML: expected EBML header (0x1A45DFA3), got 0xEC"},
      {Bytes{0x1A, 0x45}, "malformed EBML VINT"},
      {b::concat(
           {b::id(ids::kEbml), b::size(9), b::id(ids::kDocType), b::size(8), Bytes{'m', 'a', 't'}}),
       "I/O error: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    BytesReader r(c.bytes);
    auto doc = parse_ebml_header(*r);
    // One string covers both outcomes: the DocType on success, otherwise the error's text.
    EXPECT_EQ(doc ? *doc : doc.error().to_string(), c.expected);
  }
}

// A Cluster directly after the EBML header is refused, and the error names both the expected ID
// and the one found.
TEST(ParseSegment, NotASegment) {
  BytesReader r(b::concat({ebml_header("matroska"), b::element(ids::kCluster, {})}));
  ASSERT_TRUE(parse_ebml_header(*r));
  auto layout = parse_segment(*r);
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().to_string(),
            "invalid MKV: expected Segment (0x18538067), got 0x1F43B675");
}

TEST(ParseSegment, ElementsMetDirectly) {
  // The 0xEC element between Info and Tracks is skipped without affecting the positions recorded
  // around it.
  SegmentFile f({b::element(ids::kInfo, {}), b::element(0xEC, {b::uint(0xEC, 0)}),
                 b::element(ids::kTracks, {}), b::element(ids::kTags, {}),
                 b::element(ids::kCluster, {}), b::element(ids::kCues, {})});
  auto layout = layout_of(f);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->data_start, f.data_start);
  // The Segment is sized to its body, so its end equals the file size.
  EXPECT_EQ(layout->end, f.bytes.size());
  EXPECT_EQ(layout->info_position, f.offsets[0]);
  EXPECT_EQ(layout->tracks_position, f.offsets[2]);
  EXPECT_EQ(layout->tags_position, f.offsets[3]);
  EXPECT_EQ(layout->first_cluster_position, f.offsets[4]);
  EXPECT_EQ(layout->cues_position, std::nullopt);  // after the first Cluster: never reached
}

TEST(ParseSegment, SeekHeadEntriesComeFirst) {
  // The SeekHead names Cues at 1000 (relative) and the first Cluster; the
  // Cues element met later at another offset does not replace the entry.
  SegmentFile f({b::element(ids::kSeekHead,
                            {seek(ids::kCues, 1000), seek(ids::kCluster, 2000),
                             seek(0x1043A770, 3000),  // Chapters: ignored
                             b::element(ids::kSeek, {b::binary(ids::kSeekId, b::id(ids::kInfo))}),
                             b::uint(0xBF, 0)}),  // CRC-32: skipped
                 b::element(ids::kCues, {}), b::element(ids::kInfo, {}),
                 b::element(ids::kCluster, {})});
  auto layout = layout_of(f);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->cues_position, f.data_start + 1000);
  // The entry wins here too, although a Cluster is met directly at offsets[3].
  EXPECT_EQ(layout->first_cluster_position, f.data_start + 2000);
  // The Seek without SeekPosition recorded nothing; the Info met directly did.
  EXPECT_EQ(layout->info_position, f.offsets[2]);
  EXPECT_EQ(layout->tracks_position, std::nullopt);
}

// Whichever source records a position first keeps it, so the SeekHead's entry at 77 is ignored.
TEST(ParseSegment, ElementMetBeforeTheSeekHeadDecides) {
  SegmentFile f({b::element(ids::kTracks, {}), b::element(ids::kSeekHead, {seek(ids::kTracks, 77)}),
                 b::element(ids::kCluster, {})});
  auto layout = layout_of(f);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->tracks_position, f.offsets[0]);
}

// Stopping at the first Cluster is not an error: the layout still succeeds with only what came
// before.
TEST(ParseSegment, ClusterFirstStopsTheScan) {
  SegmentFile f({b::element(ids::kCluster, {}), b::element(ids::kTracks, {})});
  auto layout = layout_of(f);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->first_cluster_position, f.offsets[0]);
  EXPECT_EQ(layout->tracks_position, std::nullopt);
}

TEST(ParseSegment, UnknownSizeSegmentRunsToTheEndOfTheFile) {
  SegmentFile f({b::element(ids::kInfo, {}), b::element(ids::kTracks, {})}, true);
  auto layout = layout_of(f);
  ASSERT_TRUE(layout);
  // The sentinel is kept instead of the file size, and the scan still runs through to the end of
  // the data.
  EXPECT_EQ(layout->end, ebml::kUnknownSize);
  EXPECT_EQ(layout->info_position, f.offsets[0]);
  EXPECT_EQ(layout->tracks_position, f.offsets[1]);
}

// Each case still returns a layout, with the positions recorded before the trouble kept.
TEST(ParseSegment, TopLevelTroubleEndsTheScanQuietly) {
  // Garbage after Tracks (a first byte of 0x00 is no ID).
  SegmentFile garbage(
      {b::element(ids::kTracks, {}), Bytes{0x00, 0x01, 0x02}, b::element(ids::kInfo, {})});
  auto layout = layout_of(garbage);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->tracks_position, garbage.offsets[0]);
  EXPECT_EQ(layout->info_position, std::nullopt);

  // An unknown-size element other than the Cluster: the scan cannot go past it.
  SegmentFile unknown({b::element(ids::kTags, {}), b::element_unknown_size(0xEC, {}),
                       b::element(ids::kTracks, {})});
  layout = layout_of(unknown);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->tags_position, unknown.offsets[0]);
  EXPECT_EQ(layout->tracks_position, std::nullopt);

  // A Segment that declares more data than the file holds.
  SegmentFile cut({b::element(ids::kInfo, {b::uint(ids::kTimestampScale, 1000)})});
  // Dropping the last byte leaves the declared Segment size one byte larger than the data that
  // remains.
  cut.bytes.pop_back();
  layout = layout_of(cut);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->info_position, cut.offsets[0]);
}

// Unlike trouble among top-level elements, a malformed SeekHead fails the whole parse.
TEST(ParseSegment, SeekHeadErrorsFailTheScan) {
  struct Case {
    Bytes seek_head;
    std::string error;
  };
  const std::vector<Case> cases = {
      {b::element(ids::kSeekHead,
                  {b::element(ids::kSeek, {b::binary(ids::kSeekPosition, Bytes(9, 1))})}),
       "invalid MKV: unsigned integer element 0x53AC is wider than 8 bytes"},
      {b::element(ids::kSeekHead, {b::element(ids::kSeek, {Bytes{0x05, 0x81, 0x00}})}),
       "malformed EBML VINT"},
      {b::concat({b::id(ids::kSeekHead), b::size(20), seek(ids::kTracks, 5)}),
       "malformed EBML VINT"},  // the file ends inside the SeekHead
  };
  for (const auto& c : cases) {
    auto layout = layout_of(SegmentFile({c.seek_head}));
    ASSERT_FALSE(layout);
    EXPECT_EQ(layout.error().to_string(), c.error);
  }
}

// TimestampScale defaults to 1,000,000 when absent, and a scale of 0 is returned unchanged. A
// 4-byte float Duration is widened, and 1000.5 is exact in both widths. A 2-byte Duration leaves
// it unset rather than failing. Child order does not matter.
TEST(ParseInfo, TimingFields) {
  struct Case {
    Bytes info;
    std::uint64_t scale;
    std::optional<double> duration;
  };
  const std::vector<Case> cases = {
      {b::element(ids::kInfo, {}), 1'000'000, std::nullopt},
      {b::element(ids::kInfo,
                  {b::uint(ids::kTimestampScale, 100'000), b::float4(ids::kDuration, 1000.5f)}),
       100'000, 1000.5},
      {b::element(ids::kInfo,
                  {b::float8(ids::kDuration, 25024.125), b::uint(ids::kTimestampScale, 0)}),
       0, 25024.125},
      {b::element(ids::kInfo,
                  {b::binary(ids::kDuration, {0x12, 0x34}), b::string(0x7BA9, "title")}),
       1'000'000, std::nullopt},
  };
  for (const auto& c : cases) {
    // Five filler bytes place the Info at position 5, so parse_info must read from the position it
    // is given.
    BytesReader r(b::concat({Bytes(5, 0xEC), c.info}));
    auto info = parse_info(*r, 5);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->timestamp_scale, c.scale);
    EXPECT_EQ(info->duration, c.duration);
  }
}

// Empty Tracks takes 5 bytes (4-byte ID, 1-byte size), so the Info starts at 5; position 0 holds
// Tracks instead.
TEST(ParseInfo, Errors) {
  BytesReader r(
      b::concat({b::element(ids::kTracks, {}),
                 b::element(ids::kInfo, {b::binary(ids::kTimestampScale, Bytes(9, 0))})}));
  auto wrong = parse_info(*r, 0);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().to_string(), "invalid MKV: expected Info element");
  // The same reader serves again after the first failure, since the position is passed explicitly;
  // a 9-byte TimestampScale is an InvalidMkv error.
  auto wide = parse_info(*r, 5);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind(), PgsError::Kind::InvalidMkv);
}

}  // namespace
}  // namespace capsift::mkv
