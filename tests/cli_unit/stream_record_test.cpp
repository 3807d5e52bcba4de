// The NDJSON records of `capsift stream`, composed from display sets built
// segment by segment: exact lines, including damaged and fragmented input.
#include "ndjson/stream_record.hpp"

#include <gtest/gtest.h>

#include "capsift/payload.hpp"

namespace capsift::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A segment with pts 90000 and dts 0; make_set overwrites the pts.
PgsSegment seg(SegmentType type, Bytes payload) {
  return PgsSegment{std::move(payload), 90000, 0, type};
}

// A 1920 × 1080 epoch-start composition that shows object 0 in window 0 at (100, 900), uncropped.
PcsData example_pcs() {
  PcsData pcs;
  pcs.video_width = 1920;
  pcs.video_height = 1080;
  pcs.composition_number = 1;
  pcs.composition_state = CompositionState::EpochStart;
  pcs.objects.push_back({0, 0, 100, 900, {}});
  return pcs;
}

// Window 0 at (100, 900), 2 × 1 pixels, matching the object placement above.
Bytes example_wds() {
  return WdsData{{{0, 100, 900, 2, 1}}}.to_bytes();
}

// Palette 0, version 0, with one entry: id 1, luminance 235, alpha 255.
Bytes example_pds() {
  return PdsData{0, 0, {{1, 235, 128, 128, 255}}}.to_bytes();
}

// An ODS fragment: header fields as given, then `coded`.
Bytes ods(std::uint16_t id, ObjectSequence sequence, Bytes coded, std::uint32_t data_length = 0,
          std::uint16_t width = 0, std::uint16_t height = 0) {
  // Only Complete and First fragments get a width and height here. Last and Continuation fragments
  // leave them empty.
  OdsData o{id, 0, sequence, data_length, {}, {}, std::move(coded)};
  if (sequence == ObjectSequence::Complete || sequence == ObjectSequence::First) {
    o.width = width;
    o.height = height;
  }
  return o.to_bytes();
}

// The segments and an END, every one at the display set's `pts`.
DisplaySet make_set(std::vector<PgsSegment> segments, std::uint64_t pts = 90000) {
  // END is appended before the loop, so it too gets the set's pts. pts_ms is pts / 90.0, so 90000
  // gives 1000.
  segments.push_back(seg(SegmentType::End, {}));
  for (PgsSegment& segment : segments) segment.pts = pts;
  return DisplaySet{std::move(segments), pts, static_cast<double>(pts) / 90.0,
                    CompositionState::EpochStart};
}

DisplaySet example_set() {
  // The ODS is 2 × 1 with data_length 8, and its codes give the bitmap "AQE=".
  return make_set({seg(SegmentType::Pcs, example_pcs().to_bytes()),
                   seg(SegmentType::Wds, example_wds()), seg(SegmentType::Pds, example_pds()),
                   seg(SegmentType::Ods, ods(0, ObjectSequence::Complete, {1, 1, 0, 0}, 8, 2, 1))});
}

// Each call uses a fresh RecordScratch, so nothing carries over between records built through this
// helper.
std::string record(const DisplaySet& set, bool raw = false, std::uint32_t track = 0,
                   std::uint64_t index = 0) {
  std::string line;
  RecordScratch scratch;
  append_display_set_record(line, track, index, set, raw, scratch);
  return line;
}

// Expected JSON pieces for example_set, reused by several tests.
const std::string kExampleComposition =
    R"("composition":{"number":1,"state":"epoch_start","video_width":1920,"video_height":1080,)"
    R"("frame_rate":16,"palette_only":false,"palette_id":0,"objects":[{"object_id":0,)"
    R"("window_id":0,"x":100,"y":900,"crop":null,"forced":false}]})";
const std::string kExampleWindows = R"("windows":[{"id":0,"x":100,"y":900,"width":2,"height":1}])";
const std::string kExamplePalettes =
    R"("palettes":[{"id":0,"version":0,"entries":[{"id":1,"luminance":235,"cr":128,"cb":128,)"
    R"("alpha":255}]}])";

TEST(StreamRecord, ExampleLine) {
  // END writes nothing. The parts come in the order composition, windows, palettes, objects, and
  // the line ends in "\n".
  EXPECT_EQ(record(example_set()),
            R"({"type":"display_set","track_id":0,"index":0,"pts":90000,"pts_ms":1000.0000,)" +
                kExampleComposition + "," + kExampleWindows + "," + kExamplePalettes +
                R"(,"objects":[{"id":0,"version":0,"sequence":"complete","data_length":8,)"
                R"("width":2,"height":1,"bitmap":"AQE="}]})"
                "\n");
}

TEST(StreamRecord, TrackIndexAndTimes) {
  // A set holding only END has no PCS, so composition is null and each list is empty. track and
  // index are copied as given.
  const std::string line = record(make_set({}, 1), false, 4608, 17);
  EXPECT_EQ(line, R"({"type":"display_set","track_id":4608,"index":17,"pts":1,"pts_ms":0.0111,)"
                  R"("composition":null,"windows":[],"palettes":[],"objects":[]})"
                  "\n");
  EXPECT_NE(record(make_set({}, 45)).find(R"("pts_ms":0.5000,)"), std::string::npos);
}

TEST(StreamRecord, RawPayloadsOnEveryPart) {
  // With raw set, each part gains a "payload" field after its other fields, holding the base64 of
  // its whole segment payload.
  const std::string line = record(example_set(), true);
  // PCS 19 bytes, WDS 10, PDS 7, ODS 15 bytes: base64 of each whole payload.
  EXPECT_NE(line.find(R"("forced":false}],"payload":"B4AEOBAAAYAAAAEAAAAAAGQDhA=="})"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find(R"("height":1,"payload":"AQAAZAOEAAIAAQ=="}])"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("alpha":255}],"payload":"AAAB64CA/w=="}])"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("bitmap":"AQE=","payload":"AAAAwAAACAACAAEBAQAA"}])"), std::string::npos)
      << line;
}

TEST(StreamRecord, CompositionAbsentOrUnreadable) {
  const Bytes broken = {0x07, 0x80, 0x04};  // cut inside the PCS header
  const DisplaySet unreadable = make_set({seg(SegmentType::Pcs, broken)});
  // Without raw, an unreadable PCS becomes null. With raw, the composition still appears, holding
  // only the payload of the three bytes.
  EXPECT_NE(record(unreadable).find(R"("composition":null,"windows")"), std::string::npos);
  EXPECT_NE(record(unreadable, true).find(R"("composition":{"payload":"B4AE"},"windows")"),
            std::string::npos);
  // A state byte that is none of the three makes the PCS unreadable too.
  Bytes odd_state = example_pcs().to_bytes();
  odd_state[7] = 0x20;
  EXPECT_NE(record(make_set({seg(SegmentType::Pcs, odd_state)})).find(R"("composition":null)"),
            std::string::npos);
}

TEST(StreamRecord, CropForcedFrameRateAndStates) {
  PcsData pcs = example_pcs();
  pcs.composition_state = CompositionState::AcquisitionPoint;
  pcs.palette_only = true;
  pcs.palette_id = 3;
  // frame_rate is written in decimal, so 0x20 shows as 32.
  pcs.frame_rate = 0x20;
  pcs.objects.front().crop = CropRect{1, 2, 3, 4};
  pcs.objects.front().forced = true;
  // A second object: id 7 in window 1 at (5, 6), uncropped and forced.
  pcs.objects.push_back({7, 1, 5, 6, {}, true});
  const std::string line = record(make_set({seg(SegmentType::Pcs, pcs.to_bytes())}));
  EXPECT_NE(line.find(R"("state":"acquisition_point")"), std::string::npos);
  EXPECT_NE(line.find(R"("video_height":1080,"frame_rate":32,"palette_only":true,"palette_id":3)"),
            std::string::npos)
      << line;
  // A crop becomes an object with x, y, width and height, and forced is written on every object.
  EXPECT_NE(line.find(R"("crop":{"x":1,"y":2,"width":3,"height":4},"forced":true},)"
                      R"({"object_id":7,"window_id":1,"x":5,"y":6,"crop":null,"forced":true}])"),
            std::string::npos)
      << line;
}

// "segment_times" lists every segment's own times, and only when one of them
// is not the display set's PTS with DTS 0.
TEST(StreamRecord, SegmentTimesOnlyWhereTheyDiffer) {
  // Returns the record from the segment_times key to the end, or an empty string when the key is
  // absent.
  const auto times_of = [](const DisplaySet& set) -> std::string {
    const std::string line = record(set);
    const std::size_t at = line.find(R"(,"segment_times":)");
    return at == std::string::npos ? "" : line.substr(at);
  };
  DisplaySet set = example_set();
  EXPECT_EQ(times_of(set), "");

  set.segments[0].dts = 89000;  // PCS: decoded before it is shown
  // One differing segment is enough to list all five segments as [pts, dts], with END last.
  EXPECT_EQ(times_of(set), R"(,"segment_times":[[90000,89000],[90000,0],[90000,0],[90000,0],)"
                           R"([90000,0]]})"
                           "\n");
  set = example_set();
  set.segments[3].pts = 89934;  // an ODS with its own PTS, DTS still 0
  // The END segment gets 2^32-1, which is written out in full.
  set.segments[4].pts = 4294967295;
  EXPECT_EQ(times_of(set), R"(,"segment_times":[[90000,0],[90000,0],[90000,0],[89934,0],)"
                           R"([4294967295,0]]})"
                           "\n");
}

TEST(StreamRecord, WindowsAndPalettesSkipWhatCannotBeRead) {
  const Bytes two_windows = WdsData{{{0, 1, 2, 3, 4}, {1, 5, 6, 7, 8}}}.to_bytes();
  const Bytes no_windows = WdsData{}.to_bytes();
  const Bytes cut_wds = {0x02, 0x00};
  const Bytes bad_pds = {0x00, 0x00, 0x01};  // entries must come in fives
  // Unreadable WDS and PDS payloads are dropped without failing the record. Readable ones keep
  // their order. An empty WDS adds no window, while a PDS with no entries still adds a palette.
  const std::string line = record(make_set({
      seg(SegmentType::Wds, cut_wds),
      seg(SegmentType::Wds, two_windows),
      seg(SegmentType::Wds, no_windows),
      seg(SegmentType::Pds, bad_pds),
      seg(SegmentType::Pds, PdsData{2, 9, {}}.to_bytes()),
  }));
  EXPECT_NE(line.find(R"("windows":[{"id":0,"x":1,"y":2,"width":3,"height":4},)"
                      R"({"id":1,"x":5,"y":6,"width":7,"height":8}],)"
                      R"("palettes":[{"id":2,"version":9,"entries":[]}],)"),
            std::string::npos)
      << line;
  // With raw payloads both windows of one WDS carry its whole payload.
  const std::string raw = record(make_set({seg(SegmentType::Wds, two_windows)}), true);
  EXPECT_NE(raw.find(R"("height":4,"payload":"AgAAAQACAAMABAEABQAGAAcACA=="},)"), std::string::npos)
      << raw;
  EXPECT_NE(raw.find(R"("height":8,"payload":"AgAAAQACAAMABAEABQAGAAcACA=="}])"), std::string::npos)
      << raw;
}

TEST(StreamRecord, FragmentsAreReassembledPerObject) {
  // Object 7 is 4x1 pixels 1,1,2,2 split after the first two codes; object 3
  // is interleaved between its fragments and is complete on its own.
  const Bytes first = ods(7, ObjectSequence::First, {0x01, 0x01}, 9, 4, 1);
  const Bytes last = ods(7, ObjectSequence::Last, {0x02, 0x02, 0x00, 0x00});
  const Bytes other = ods(3, ObjectSequence::Complete, {0x05, 0x00, 0x00}, 7, 1, 1);
  // The reassembled object keeps the place of its First fragment, ahead of object 3. Its
  // data_length, width and height come from that First fragment, and its sequence is written as
  // "reassembled".
  const std::string line =
      record(make_set({seg(SegmentType::Ods, first), seg(SegmentType::Ods, other),
                       seg(SegmentType::Ods, last)}),
             true);
  EXPECT_NE(line.find(R"("objects":[{"id":7,"version":0,"sequence":"reassembled",)"
                      R"("data_length":9,"width":4,"height":1,"bitmap":"AQECAg==",)"
                      R"("payload":"AAcAgAAACQAEAAEBAQAHAEACAgAA"},)"
                      R"({"id":3,"version":0,"sequence":"complete","data_length":7,)"
                      R"("width":1,"height":1,"bitmap":"BQ==","payload":"AAMAwAAABwABAAEFAAA="}])"),
            std::string::npos)
      << line;
}

TEST(StreamRecord, ObjectsWithoutSizeOrWithBadData) {
  struct Case {
    Bytes payload;
    std::string expected;
  };
  // A Last or Continuation fragment with no First has no size, so the record omits width and
  // height and writes bitmap null. A lone First whose codes already finish the picture is still
  // decoded.
  const Case cases[] = {
      {ods(1, ObjectSequence::Last, {0x01, 0x00, 0x00}),
       R"({"id":1,"version":0,"sequence":"last","data_length":0,"bitmap":null})"},
      {ods(1, ObjectSequence::Continuation, {0x01}),
       R"({"id":1,"version":0,"sequence":"continuation","data_length":0,"bitmap":null})"},
      {ods(2, ObjectSequence::First, {0x01, 0x00, 0x00}, 7, 1, 1),
       R"({"id":2,"version":0,"sequence":"first","data_length":7,"width":1,"height":1,)"
       R"("bitmap":"AQ=="})"},
      // A run code cut short by the end of the data cannot be decoded.
      {ods(2, ObjectSequence::Complete, {0x00, 0x80}, 6, 4, 1),
       R"({"id":2,"version":0,"sequence":"complete","data_length":6,"width":4,"height":1,)"
       R"("bitmap":null})"},
      // Too many pixels for one object.
      {ods(2, ObjectSequence::Complete, {0x01}, 5, 65535, 65535),
       R"({"id":2,"version":0,"sequence":"complete","data_length":5,"width":65535,)"
       R"("height":65535,"bitmap":null})"},
  };
  for (const auto& c : cases) {
    const std::string line = record(make_set({seg(SegmentType::Ods, c.payload)}));
    EXPECT_NE(line.find(R"("objects":[)" + c.expected + "]}"), std::string::npos) << line;
  }
  // Fragments too short to read, or with an unknown sequence byte, are left out.
  const Bytes cut = {0x00, 0x01, 0x00, 0xC0, 0x00};
  const Bytes unknown = {0x00, 0x01, 0x00, 0x11, 0x00};
  EXPECT_NE(record(make_set({seg(SegmentType::Ods, cut), seg(SegmentType::Ods, unknown)}))
                .find(R"("objects":[]})"),
            std::string::npos);
}

// Record a holds the split object twice with another record in between, all using one scratch.
// Equal halves show that the fragments gathered for one record do not affect the next. b must
// match a record built with a fresh scratch.
TEST(StreamRecord, ScratchIsReusedAcrossRecords) {
  RecordScratch scratch;
  std::string a, b;
  const Bytes first = ods(7, ObjectSequence::First, {0x01, 0x01}, 9, 4, 1);
  const Bytes last = ods(7, ObjectSequence::Last, {0x02, 0x02, 0x00, 0x00});
  const DisplaySet split = make_set({seg(SegmentType::Ods, first), seg(SegmentType::Ods, last)});
  append_display_set_record(a, 0, 0, split, false, scratch);
  append_display_set_record(b, 0, 0, example_set(), false, scratch);
  append_display_set_record(a, 0, 0, split, false, scratch);
  EXPECT_EQ(a.substr(0, a.size() / 2), a.substr(a.size() / 2));
  EXPECT_EQ(b, record(example_set()));
}

TEST(StreamRecord, TracksRecord) {
  std::string line;
  // A default PgsTrackInfo is Sup track 0, with every optional field written as null.
  const PgsTrackInfo sup_track{};
  append_tracks_record(line, std::span(&sup_track, 1));
  EXPECT_EQ(line, R"({"type":"tracks","tracks":[{"track_id":0,"language":null,"container":"Sup",)"
                  R"("name":null,"is_default":null,"is_forced":null,"display_set_count":null,)"
                  R"("indexed":null}]})"
                  "\n");

  PgsTrackInfo mkv;
  mkv.track_id = 3;
  mkv.language = "e\"n";
  mkv.name = "a\fb\\c\td";
  mkv.display_set_count = 812;
  mkv.is_default = true;
  mkv.is_forced = false;
  // has_cues is written as "indexed".
  mkv.has_cues = true;
  mkv.container = ContainerFormat::Matroska;
  PgsTrackInfo ts;
  ts.track_id = 4608;
  ts.container = ContainerFormat::M2ts;
  line.clear();
  // In the name, the form feed stays raw while backslash and tab are escaped, as
  // json_string_or_null does.
  append_tracks_record(line, std::vector{mkv, ts});
  EXPECT_EQ(line,
            R"({"type":"tracks","tracks":[{"track_id":3,"language":"e\"n","container":"Matroska",)"
            "\"name\":\"a\fb\\\\c\\td\","
            R"("is_default":true,"is_forced":false,"display_set_count":812,"indexed":true},)"
            R"({"track_id":4608,"language":null,"container":"M2ts","name":null,)"
            R"("is_default":null,"is_forced":null,"display_set_count":null,"indexed":null}]})"
            "\n");
}

TEST(StreamRecord, HeaderRecord) {
  std::string line;
  // The three counts are written in order as total, content and clear display sets.
  append_header_record(line, SupCounts{22, 11, 11});
  EXPECT_EQ(line, R"({"type":"header","total_display_sets":22,"total_content_display_sets":11,)"
                  R"("total_clear_display_sets":11})"
                  "\n");
}

}  // namespace
}  // namespace capsift::cli
