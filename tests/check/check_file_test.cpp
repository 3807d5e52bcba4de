// The stream checker on whole files: one hand-built fixture per finding
// kind, each giving exactly that finding; the Matroska path; every real
// sample clean.
#include "capsift/check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capsift/builder.hpp"
#include "capsift/limits.hpp"
#include "support/temp_dir.hpp"
#include "synth/mkv.hpp"
#include "synth/pgs.hpp"

namespace capsift {
namespace {

using synth::Bytes;

// PTS of the two display sets in 90 kHz ticks; the Matroska test below expects 180'000 for a block
// at time 2000.
constexpr std::uint64_t kPts0 = 90'000;
constexpr std::uint64_t kPts1 = 180'000;

// Every composition is for 1920x1080 video; the other PcsData fields keep their defaults unless a
// case sets them, such as palette_id or palette_only.
PcsData composition(CompositionState state, std::vector<CompositionObject> objects) {
  PcsData pcs;
  pcs.video_width = 1920;
  pcs.video_height = 1080;
  pcs.composition_state = state;
  pcs.objects = std::move(objects);
  return pcs;
}

// 200x50 pixels of colour 1: each line codes as 00 C0 C8 01 00 00, so the
// object's run-length data is 300 bytes.
ObjectBitmap bitmap(std::uint8_t version) {
  // Object id 1, the given version, 200 wide and 50 high, with colour index 1 at every pixel.
  return ObjectBitmap{1, version, 200, 50, std::vector<std::uint8_t>(200 * 50, 1)};
}

// The builder is consumed by build(); a builder that yields no display set marks the test failed.
DisplaySet build(DisplaySetBuilder builder) {
  auto set = std::move(builder).build();
  EXPECT_TRUE(set.has_value());
  return std::move(*set);
}

// The clean stream every case damages: an Epoch Start showing object 1 in
// window 0 (400x100 at 100,800) at 150,820, then a Normal composition that
// clears it. In the .sup framing display set 0 takes bytes 0 to 411 (PCS
// 32, WDS 23, PDS 20, ODS 324, END 13) and display set 1 bytes 412 to 448.
struct Stream {
  // Object 1 is placed in window 0 at 150,820 with no crop.
  PcsData pcs0 = composition(CompositionState::EpochStart, {{1, 0, 150, 820, {}, false}});
  // Window 0 spans 100 to 500 across and 800 to 900 down, so the 200x50 object at 150,820 (to
  // 350,870) lies inside it.
  WdsData wds0{{{0, 100, 800, 400, 100}}};
  PcsData pcs1 = composition(CompositionState::Normal, {});
  std::optional<ObjectBitmap> object1;  // an object display set 1 carries

  // Both display sets are rebuilt on each call, so changes a case's compose makes to the fields
  // show up. Set 0 always carries palette 0 with entry 1 and the version-0 bitmap; set 1 carries
  // an object only when object1 is set.
  std::vector<DisplaySet> sets() const {
    auto second = DisplaySetBuilder(kPts1, kPts1).pcs(pcs1);
    // object() is called on an rvalue builder, so the result is moved back into `second`.
    if (object1) second = std::move(second).object(*object1);
    return {build(DisplaySetBuilder(kPts0, kPts0)
                      .pcs(pcs0)
                      .wds(wds0)
                      .palette(PdsData{0, 0, {{1, 235, 128, 128, 255}}})
                      .object(bitmap(0))),
            build(std::move(second))};
  }
};

// Each segment is written in .sup framing in set order, which gives the offsets in Stream's
// comment, for example 32 for the segment right after the first PCS.
Bytes sup_bytes(const std::vector<DisplaySet>& sets) {
  Bytes out;
  for (const DisplaySet& set : sets)
    for (const PgsSegment& s : set.segments) s.append_to(out);
  return out;
}

// Returns the first segment of the given type in display set `set`. When there is none it records
// a failure and falls back to that set's first segment, so the case can still run.
PgsSegment& segment(std::vector<DisplaySet>& sets, std::size_t set, SegmentType type) {
  for (PgsSegment& s : sets[set].segments)
    if (s.segment_type == type) return s;
  ADD_FAILURE() << "no such segment";
  return sets[set].segments.front();
}

// `name` is the test's name and must begin with the finding kind's word. The three functions
// damage the stream at three stages: part values before building, the built segments, then the raw
// file bytes. The remaining fields are the one finding expected.
struct KindCase {
  const char* name;
  std::function<void(Stream&)> compose;                // changes to the parts
  std::function<void(std::vector<DisplaySet>&)> edit;  // changes to the segments
  std::function<void(Bytes&)> damage;                  // changes to the file's bytes
  FindingKind kind;
  // A display-set index and PTS, both left empty for findings about file bytes that belong to no
  // display set.
  std::optional<std::uint64_t> index;
  std::optional<std::uint64_t> pts;
  std::string message;
};

const auto kNoCompose = [](Stream&) {};
const auto kNoEdit = [](std::vector<DisplaySet>&) {};
const auto kNoDamage = [](Bytes&) {};

// Splices bytes into the file at a byte offset and shifts the rest back, for example between the
// display sets at offset 412.
void insert(Bytes& file, std::size_t at, const Bytes& more) {
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
}

// In segment_size, the PDS payload is id, version and one 5-byte entry (2 + 5 = 7 bytes), and
// pushing one byte makes it 8.
const KindCase kKindCases[] = {
    {"segment_size", kNoCompose,
     [](auto& sets) { segment(sets, 0, SegmentType::Pds).payload.push_back(0); }, kNoDamage,
     FindingKind::SegmentSize, 0, kPts0, "PDS of 8 bytes, not 2 plus whole 5-byte entries"},
    {"unknown_segment", kNoCompose,
     [](auto& sets) {
       // The segment is inserted right after the 32-byte PCS, so its offset is 32.
       sets[0].segments.insert(sets[0].segments.begin() + 1,
                               PgsSegment{{1, 2, 3}, kPts0, kPts0, SegmentType{0x42}});
     },
     kNoDamage, FindingKind::UnknownSegment, 0, kPts0, "segment type 0x42 at offset 32 (3 bytes)"},
    {"missing_end", kNoCompose, [](auto& sets) { sets[0].segments.pop_back(); }, kNoDamage,
     FindingKind::MissingEnd, 0, kPts0, "display set without END"},
    {"truncated_segment", kNoCompose, kNoEdit,
     [](Bytes& file) {
       // A PCS with a 13-byte header and 20 payload bytes is appended at offset 449 without its
       // last 15 bytes, leaving 18 bytes and thus 5 of the payload.
       const Bytes cut = synth::sup_segment(synth::kPcs, 270'000, Bytes(20, 0));
       file.insert(file.end(), cut.begin(), cut.end() - 15);
     },
     FindingKind::TruncatedSegment, std::nullopt, 270'000,
     "the segment at offset 449 (type 0x16) declares 20 payload bytes, the file holds 5"},
    {"trailing_bytes", kNoCompose, kNoEdit, [](Bytes& file) { synth::append(file, Bytes(7, 0)); },
     FindingKind::TrailingBytes, std::nullopt, std::nullopt,
     "7 bytes at offset 449 to the end of the file are not a segment"},
    {"trailing_bytes_between_display_sets", kNoCompose, kNoEdit,
     [](Bytes& file) { insert(file, 412, Bytes(100, 0xEE)); }, FindingKind::TrailingBytes,
     std::nullopt, std::nullopt, "100 bytes at offset 412 are not a segment"},
    {"outside_display_set", kNoCompose, kNoEdit,
     [](Bytes& file) {
       // A PDS put between set 0's END and set 1's PCS belongs to no display set.
       insert(file, 412, synth::sup_segment(synth::kPds, 95'000, Bytes{0, 0}));
     },
     FindingKind::OutsideDisplaySet, std::nullopt, 95'000,
     "1 segment outside any display set (before a PCS or after an END)"},
    {"several_wds", kNoCompose,
     [](auto& sets) {
       // A second copy of set 0's WDS is inserted, so the set holds two.
       sets[0].segments.insert(sets[0].segments.begin() + 1, segment(sets, 0, SegmentType::Wds));
     },
     kNoDamage, FindingKind::SeveralWds, 0, kPts0, "more than one WDS"},
    {"bad_value", kNoCompose,
     [](auto& sets) { segment(sets, 1, SegmentType::Pcs).payload[7] = 0x20; }, kNoDamage,
     FindingKind::BadValue, 1, kPts1, "composition state byte 0x20 is none of 0x00, 0x40, 0x80"},
    {"undefined_object",
     [](Stream& s) {
       // Only object 1 is defined in the epoch, so showing object 7 is the one fault.
       s.pcs1.objects = {{7, 0, 150, 820, {}, false}};
     },
     kNoEdit, kNoDamage, FindingKind::UndefinedObject, 1, kPts1,
     "object 7 is not defined in this epoch"},
    {"undefined_palette",
     [](Stream& s) {
       s.pcs1.objects = s.pcs0.objects;
       // Set 0 defines only palette 0.
       s.pcs1.palette_id = 3;
     },
     kNoEdit, kNoDamage, FindingKind::UndefinedPalette, 1, kPts1,
     "palette 3 is not defined in this epoch"},
    {"undefined_window",
     [](Stream& s) {
       // Set 0 defines only window 0.
       s.pcs1.objects = {{1, 5, 150, 820, {}, false}};
     },
     kNoEdit, kNoDamage, FindingKind::UndefinedWindow, 1, kPts1,
     "object 1 is placed in window 5, which is not defined in this epoch"},
    {"object_version",
     [](Stream& s) {
       s.pcs1.objects = s.pcs0.objects;
       // Set 1 redefines object 1 with version 0, the same version as set 0's definition.
       s.object1 = bitmap(0);
     },
     kNoEdit, kNoDamage, FindingKind::ObjectVersion, 1, kPts1,
     "object 1 is redefined with version 0 again"},
    {"palette_update_with_objects",
     [](Stream& s) {
       s.pcs1.objects = s.pcs0.objects;
       s.pcs1.palette_only = true;
       // The object gets version 1 so that the only fault is carrying it in a palette-only update.
       s.object1 = bitmap(1);
     },
     kNoEdit, kNoDamage, FindingKind::PaletteUpdateWithObjects, 1, kPts1,
     "palette-only update that carries object definitions"},
    {"window_outside_video",
     [](Stream& s) {
       // Across, 1700 + 300 = 2000 > 1920, and down, 1000 + 100 = 1100 > 1080. The object is moved
       // into the window, ending at 1900,1050, so it stays inside both the window and the video.
       s.wds0.windows[0] = {0, 1700, 1000, 300, 100};
       s.pcs0.objects[0].x = 1700;
       s.pcs0.objects[0].y = 1000;
     },
     kNoEdit, kNoDamage, FindingKind::WindowOutsideVideo, 0, kPts0,
     "window 0 (300x100 at 1700,1000) is not inside the 1920x1080 video"},
    {"object_outside_video",
     [](Stream& s) {
       s.pcs1.objects = s.pcs0.objects;
       // The object's right edge is 150 + 200 = 350, past the 320-pixel width.
       s.pcs1.video_width = 320;
       s.pcs1.video_height = 240;
     },
     kNoEdit, kNoDamage, FindingKind::ObjectOutsideVideo, 1, kPts1,
     "object 1 (200x50 at 150,820) is not inside the 320x240 video"},
    {"object_outside_window", [](Stream& s) { s.pcs0.objects[0].x = 50; }, kNoEdit, kNoDamage,
     FindingKind::ObjectOutsideWindow, 0, kPts0,
     "object 1 (200x50 at 50,820) is not inside window 0 (400x100 at 100,800)"},
    {"crop_outside_object",
     [](Stream& s) {
       // Crop x, y, width, height: 150 + 100 = 250 runs past the object's 200 pixels.
       s.pcs0.objects[0].crop = CropRect{150, 0, 100, 50};
     },
     kNoEdit, kNoDamage, FindingKind::CropOutsideObject, 0, kPts0,
     "object 1: crop 100x50 at 150,0 is not inside its 200x50"},
    {"too_many_windows",
     [](Stream& s) {
       // The added windows do not overlap window 0 or each other, so only the count is at fault.
       s.wds0.windows.push_back({1, 100, 100, 100, 100});
       s.wds0.windows.push_back({2, 600, 100, 100, 100});
     },
     kNoEdit, kNoDamage, FindingKind::TooManyWindows, 0, kPts0, "3 windows, at most 2"},
    {"window_overlap",
     [](Stream& s) {
       // Window 1 covers 300 to 700 by 850 to 950 and meets window 0 on 300 to 500 by 850 to 900.
       s.wds0.windows.push_back({1, 300, 850, 400, 100});
     },
     kNoEdit, kNoDamage, FindingKind::WindowOverlap, 0, kPts0,
     "window 0 (400x100 at 100,800) overlaps window 1 (400x100 at 300,850)"},
    {"too_many_objects",
     [](Stream& s) {
       // All three 200x50 placements fit inside window 0, so only the count of three is at fault.
       s.pcs0.objects = {
           {1, 0, 100, 800, {}, false}, {1, 0, 300, 800, {}, false}, {1, 0, 100, 850, {}, false}};
     },
     kNoEdit, kNoDamage, FindingKind::TooManyObjects, 0, kPts0, "3 composition objects, at most 2"},
    {"incomplete_object", kNoCompose,
     [](auto& sets) { segment(sets, 0, SegmentType::Ods).payload[6] += 1; }, kNoDamage,
     FindingKind::IncompleteObject, 0, kPts0,
     "object 1 has 300 bytes of run-length data, its header declares 301"},
    {"object_data", kNoCompose,
     [](auto& sets) { segment(sets, 0, SegmentType::Ods).payload[10] = 49; }, kNoDamage,
     FindingKind::ObjectData, 0, kPts0,
     "object 1: 6 bytes of run-length data after the last of 49 lines"},
    {"object_size", kNoCompose,
     [](auto& sets) { segment(sets, 0, SegmentType::Ods).payload[8] = 0; }, kNoDamage,
     FindingKind::ObjectSize, 0, kPts0,
     "object 1 has width 0 and height 50, each must be 1 to 4096"},
    {"pts_order", kNoCompose,
     [](auto& sets) {
       // Set 1 gets set 0's PTS, so its PTS is not after the previous one.
       for (PgsSegment& s : sets[1].segments) s.pts = s.dts = kPts0;
     },
     kNoDamage, FindingKind::PtsOrder, 1, kPts0, "PTS 90000 is not after the previous 90000"},
    {"dts_after_pts", kNoCompose,
     [](auto& sets) { segment(sets, 0, SegmentType::Ods).dts = kPts0 + 1; }, kNoDamage,
     FindingKind::DtsAfterPts, 0, kPts0, "a segment's DTS 90001 is after its PTS 90000"},
};

// Runs the fixture test once for each entry of kKindCases.
class CheckKinds : public testing::TestWithParam<KindCase> {};

// The fixture is made in the order compose, build, edit, serialise, damage, so each hook works on
// the stage it is meant to change. Every case must still yield two display sets and exactly the
// one finding.
TEST_P(CheckKinds, EachFixtureGivesExactlyItsFinding) {
  const KindCase& c = GetParam();
  Stream stream;
  c.compose(stream);
  auto sets = stream.sets();
  c.edit(sets);
  Bytes file = sup_bytes(sets);
  c.damage(file);
  const test::TempDir dir;
  const auto report = check_file(dir.write("case.sup", file));
  ASSERT_TRUE(report.has_value()) << report.error().to_string();
  ASSERT_EQ(report->tracks.size(), 1u);
  EXPECT_EQ(report->tracks[0].display_sets, 2u);
  EXPECT_EQ(report->tracks[0].findings,
            (std::vector<Finding>{{c.kind, c.index, c.pts, c.message}}));
  // The kind's word must be a prefix of the case name; this is how two cases share TrailingBytes.
  EXPECT_EQ(kind_word(c.kind), std::string_view(c.name).substr(0, kind_word(c.kind).size()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CheckKinds, testing::ValuesIn(kKindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckFile, TheUndamagedFixtureIsClean) {
  const test::TempDir dir;
  const auto report = check_file(dir.write("clean.sup", sup_bytes(Stream{}.sets())));
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->finding_count(), 0u);
  EXPECT_EQ(report->tracks.at(0).display_sets, 2u);
}

// Display sets in bare framing, one per block, the way mkvmerge stores them.
Bytes bare_frame(const DisplaySet& set) {
  Bytes out;
  for (const PgsSegment& s : set.segments)
    synth::append(out, synth::raw_segment(static_cast<std::uint8_t>(s.segment_type), s.payload));
  return out;
}

// Object 7 in set 1 gives one UndefinedObject finding, showing that display sets taken out of
// Matroska blocks reach the same checks.
TEST(CheckFile, ReadsMatroskaThroughTheExtractor) {
  Stream stream;
  stream.pcs1.objects = {{7, 0, 150, 820, {}, false}};
  const auto sets = stream.sets();
  namespace mkv = synth::mkv;
  mkv::File file;
  file.tracks = {{3, 33, std::nullopt, {}, std::nullopt}};
  file.clusters = {{0, {{3, 1000, bare_frame(sets[0])}, {3, 2000, bare_frame(sets[1])}}}};
  const test::TempDir dir;
  const auto report = check_file(dir.write("case.mkv", mkv::build(file)));
  ASSERT_TRUE(report.has_value()) << report.error().to_string();
  EXPECT_EQ(report->container, ContainerFormat::Matroska);
  ASSERT_EQ(report->tracks.size(), 1u);
  EXPECT_EQ(report->tracks[0].track_id, 3u);
  EXPECT_EQ(report->tracks[0].display_sets, 2u);
  EXPECT_EQ(report->tracks[0].findings,
            (std::vector<Finding>{{FindingKind::UndefinedObject, 1, 180'000,
                                   "object 7 is not defined in this epoch"}}));
}

// Two tracks of 20,000 display sets, each with three findings: every
// finding is counted, but only kMaxFindingsKept are kept for the whole file,
// in stream order, so a file of many tracks costs no more than one.
TEST(CheckFile, KeepsAtMostTheFileLimitOverAllTracks) {
  constexpr std::size_t kSets = 20'000;
  constexpr std::size_t kPerTrack = 3 * kSets;
  // One track's 60,000 findings fit under the per-track limit, while the two tracks' 120,000
  // exceed the file limit of 100,000 (see the static_assert below).
  static_assert(kPerTrack < kMaxFindingsPerTrack && 2 * kPerTrack > kMaxFindingsKept);
  namespace mkv = synth::mkv;
  mkv::File file;
  file.tracks = {{1, 11, std::nullopt, {}, std::nullopt}, {2, 22, std::nullopt, {}, std::nullopt}};
  // An Epoch Start showing object 0 in window 0, neither defined, with
  // palette 0, not defined either.
  const Bytes pcs{0x07, 0x80, 0x04, 0x38, 0x10, 0x00, 0x00, 0x80, 0x00, 0x00,
                  0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x10};
  // Type 0x16 is the PCS and 0x80 the END, so each display set is this PCS followed by an empty
  // END.
  Bytes set = synth::raw_segment(0x16, pcs);
  synth::append(set, synth::raw_segment(0x80, Bytes{}));
  constexpr std::size_t kPerCluster = 1000;
  for (std::size_t c = 0; c < kSets / kPerCluster; ++c) {
    // Cluster c starts at c * 10,000, and its blocks are 10 apart, so block times run 0, 10, 20
    // and so on across the file.
    mkv::Cluster cluster{c * kPerCluster * 10, {}, false};
    for (std::size_t i = 0; i < kPerCluster; ++i) {
      const auto t = static_cast<std::int16_t>(i * 10);
      // The same display set goes to track 1 and then to track 2 at the same time, so the checker
      // meets the tracks alternately.
      cluster.blocks.push_back({1, t, set});
      cluster.blocks.push_back({2, t, set});
    }
    file.clusters.push_back(std::move(cluster));
  }
  const test::TempDir dir;
  const auto report = check_file(dir.write("many.mkv", mkv::build(file)));
  ASSERT_TRUE(report.has_value()) << report.error().to_string();
  ASSERT_EQ(report->tracks.size(), 2u);
  // finding_count counts every finding, kept or not.
  EXPECT_EQ(report->finding_count(), 2 * kPerTrack);
  // The display sets alternate between the tracks, three findings each:
  // 16,667 of track 1's are kept whole and 16,666 of track 2's, with the
  // first of the next one's findings.
  EXPECT_EQ(report->tracks[0].findings.size(), 50'001u);
  EXPECT_EQ(report->tracks[1].findings.size(), 49'999u);
  static_assert(50'001 + 49'999 == kMaxFindingsKept);
  for (const TrackCheck& t : report->tracks) {
    EXPECT_EQ(t.display_sets, kSets);
    EXPECT_EQ(t.findings.size() + t.findings_not_kept, kPerTrack);
    ASSERT_FALSE(t.findings.empty());
    // Each set's first finding is the undefined palette; display set 0 has PTS 0 because the first
    // block is at time 0.
    EXPECT_EQ(t.findings.front(), (Finding{FindingKind::UndefinedPalette, 0, 0,
                                           "palette 0 is not defined in this epoch"}));
    // The 100,000th kept finding is the first of track 2's set 16,666, so both tracks' last kept
    // finding belongs to display set 16,666.
    EXPECT_EQ(t.findings.back().index, 16'666u);
  }
}

TEST(CheckFile, AnIdTheFileDoesNotHaveSelectsNothing) {
  const test::TempDir dir;
  // Track id 5 is not in the .sup file, so the report is a value with no tracks rather than an
  // error.
  const auto report = check_file(dir.write("clean.sup", sup_bytes(Stream{}.sets())), {5});
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->tracks.empty());
}

// Every real sample, of every container, is clean, and every display set
// the extraction yields is checked.
class CheckSamples : public testing::TestWithParam<const char*> {};

TEST_P(CheckSamples, AreClean) {
  // The samples are read from the CAPSIFT_TESTDATA folder.
  const std::string path = std::string(CAPSIFT_TESTDATA) + "/" + GetParam();
  const auto report = check_file(path);
  ASSERT_TRUE(report.has_value()) << report.error().to_string();
  ASSERT_FALSE(report->tracks.empty());
  for (const TrackCheck& t : report->tracks) {
    EXPECT_GT(t.display_sets, 0u) << "track " << t.track_id;
    for (const Finding& f : t.findings) {
      // Any finding at all fails the test and is reported with its track, its display set (~0 when
      // it has none) and its kind.
      ADD_FAILURE() << "track " << t.track_id << " #" << f.index.value_or(~0ull) << " "
                    << kind_word(f.kind) << ": " << f.message;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, CheckSamples,
                         testing::Values("eng_1080p.sup", "ger_720p.sup", "fre_576p.sup",
                                         "mkv/c_no_cues.mkv", "mkv/d_blockgroups.mkv",
                                         "mkv/e_header_removal.mkv", "mkv/f_ffmpeg.mkv",
                                         "mkv/g_lang_legacy_only.mkv", "mkv/g_lang_pt-BR.mkv",
                                         "mkv/h_no_cue_relative_position.mkv",
                                         "mkv/i_subtitles_only.mks", "mkv/j_doctype_webm.webm",
                                         "ts/eng_ger.m2ts", "ts/eng_ger.ts",
                                         "ts/eng_ger_nolang.m2ts", "bdmv/BDMV/STREAM/00001.m2ts"),
                         [](const auto& info) {
                           // Every character that is not a letter or digit becomes '_', so
                           // mkv/c_no_cues.mkv names the test mkv_c_no_cues_mkv.
                           std::string n = info.param;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace capsift
