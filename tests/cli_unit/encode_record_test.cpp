// Rebuilding display sets from NDJSON records: field conversions, the PTS
// rule and the segments that come out. Every error message is checked
// through the real executable in tests/cli/encode_test.cpp.
#include "ndjson/encode_record.hpp"

#include <gtest/gtest.h>

#include "capsift/payload.hpp"
#include "ndjson/ndjson_fields.hpp"

namespace capsift::cli {
namespace {

// A parse failure marks the test as failed and gives a default JsonValue, which compares equal to
// JSON null, as the "g" check below shows.
JsonValue parse(std::string_view text) {
  auto parsed = json_parse_value(text, 0);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? std::move(parsed->value) : JsonValue();
}

EncodedSet encode(std::string_view text) {
  auto r = encode_display_set(parse(text), 1);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().to_string());
  EXPECT_TRUE(r && r->has_value()) << text;
  return r && *r ? std::move(**r) : EncodedSet{};
}

// A minimal epoch_start composition with no objects, inserted into a record by the fragmentation
// test.
const std::string kComposition =
    R"("composition":{"number":1,"state":"epoch_start","video_width":1920,"video_height":1080,)"
    R"("palette_only":false,"palette_id":0,"objects":[]})";

TEST(NdjsonFields, NumbersAreClampedThenTruncated) {
  // Numbers out of range are clamped to the field's range, and fractions are cut toward zero: 300
  // gives 255, −5 gives 0, 3.7 gives 3, and both 65535.9 and 70000 give 65535. Strings and null do
  // not count as numbers.
  const JsonValue object =
      parse(R"({"a":300,"b":-5,"c":3.7,"d":65535.9,"e":70000,"f":"1","g":null,"a":1})");
  EXPECT_EQ(require_u8(object, "a", 2), 255);  // the first "a" counts
  EXPECT_EQ(require_u8(object, "b", 2), 0);
  EXPECT_EQ(require_u8(object, "c", 2), 3);
  EXPECT_EQ(require_u16(object, "d", 2), 65535);
  EXPECT_EQ(require_u16(object, "e", 2), 65535);
  EXPECT_EQ(require_u16(object, "f", 2).error(), "line 2: field 'f' is not a number");
  EXPECT_EQ(require_u8(object, "g", 2).error(), "line 2: field 'g' is not a number");
  EXPECT_EQ(require_u8(object, "h", 9).error(), "line 9: missing field 'h'");
  // A value that is not an object has no fields, so the field is reported as missing.
  EXPECT_EQ(require_u8(parse("[1]"), "a", 9).error(), "line 9: missing field 'a'");
  EXPECT_EQ(*require_field(object, "g", 1).value(), JsonValue());
}

TEST(NdjsonFields, PtsRule) {
  struct Case {
    const char* record;
    std::uint64_t pts;
  };
  // pts_ms is multiplied by 90 into 90 kHz ticks and rounded to the nearest tick. pts is used as
  // it is, cut toward zero, raised to 0 if below it and capped at UINT64_MAX.
  const Case cases[] = {
      {R"({"pts_ms":1000.0055})", 90000},  // 90 000.495 rounds down
      {R"({"pts_ms":0.0056})", 1},         // 0.504 rounds up
      {R"({"pts_ms":-1})", 0},
      {R"({"pts":-3})", 0},
      {R"({"pts":12.9})", 12},
      {R"({"pts":7,"pts_ms":1000})", 7},  // pts takes precedence
      {R"({"pts":1e30})", UINT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(record_pts(parse(c.record), 1).value(), c.pts) << c.record;
  // 18446744073709549568 is the largest double below 2^64, so it converts exactly rather than
  // saturating.
  EXPECT_EQ(saturating_u64(18446744073709549568.0), 18446744073709549568ull);
}

// The segments come out as PCS, WDS, PDS, ODS, END. Without segment_times, every segment carries
// the set's PTS and a DTS of 0.
TEST(EncodeRecord, ExampleRecordGivesItsSegments) {
  const EncodedSet set =
      encode(R"({"type":"display_set","track_id":5,"index":0,"pts":90000,"pts_ms":1000.0000,)"
             R"("composition":{"number":1,"state":"epoch_start","video_width":1920,)"
             R"("video_height":1080,"palette_only":false,"palette_id":0,"objects":[{"object_id":0,)"
             R"("window_id":0,"x":100,"y":900,"crop":null}]},"windows":[{"id":0,"x":100,"y":900,)"
             R"("width":2,"height":1}],"palettes":[{"id":0,"version":0,"entries":[{"id":1,)"
             R"("luminance":235,"cr":128,"cb":128,"alpha":255}]}],"objects":[{"id":0,"version":0,)"
             R"("sequence":"complete","data_length":8,"width":2,"height":1,"bitmap":"AQE="}]})");
  EXPECT_EQ(set.track_id, 5u);
  const auto& segments = set.display_set.segments;
  ASSERT_EQ(segments.size(), 5u);
  EXPECT_EQ(set.display_set.pts, 90000u);
  EXPECT_EQ(set.display_set.composition_state, CompositionState::EpochStart);
  for (const auto& s : segments) {
    EXPECT_EQ(s.pts, 90000u);
    EXPECT_EQ(s.dts, 0u);
  }
  // The PCS holds 1920 and 1080 as 0x0780 and 0x0438, then frame-rate byte 0x10 when the record
  // gives none, composition 1, and state 0x80 for epoch_start. Palette-only 0, palette 0 and one
  // object follow. The object is id 0, window 0, flags 0, x 0x0064 = 100 and y 0x0384 = 900.
  EXPECT_EQ(segments[0].payload,
            (std::vector<std::uint8_t>{0x07, 0x80, 0x04, 0x38, 0x10, 0x00, 0x01, 0x80, 0x00, 0x00,
                                       0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x03, 0x84}));
  EXPECT_EQ(segments[1].segment_type, SegmentType::Wds);
  // The PDS holds the palette id and version, then entry 1 as luminance, Cr, Cb and alpha.
  EXPECT_EQ(segments[2].payload, (std::vector<std::uint8_t>{0, 0, 1, 235, 128, 128, 255}));
  // The ODS is object 0, version 0, and 0xC0 for a complete object. A 24-bit length 8 covers the 4
  // size bytes and the 4 coded bytes. Then come width 2, height 1, the two colour-1 pixels from
  // "AQE=", and 0, 0 to end the line.
  EXPECT_EQ(segments[3].payload,
            (std::vector<std::uint8_t>{0, 0, 0, 0xC0, 0, 0, 8, 0, 2, 0, 1, 1, 1, 0, 0}));
  EXPECT_EQ(segments[4].segment_type, SegmentType::End);
}

TEST(EncodeRecord, ValuesAreClampedAndEmptyListsLeaveSegmentsOut) {
  // Clamped values: track_id −2 becomes 0, number 70000 becomes 65535, palette_id 300 becomes 255,
  // x −1 becomes 0 and y 3.9 becomes 3. pts_ms 1000.0055 rounds to 90000.
  const EncodedSet set =
      encode(R"({"type":"display_set","pts_ms":1000.0055,"track_id":-2,)"
             R"("composition":{"number":70000,"state":"normal","video_width":1,"video_height":2,)"
             R"("palette_only":true,"palette_id":300,"objects":[{"object_id":1,"window_id":2,)"
             R"("x":-1,"y":3.9,"crop":{"x":1,"y":2,"width":3,"height":4}}]},"windows":[],)"
             R"("palettes":[],"objects":[]})");
  EXPECT_EQ(set.track_id, 0u);
  EXPECT_EQ(set.display_set.pts, 90000u);
  ASSERT_EQ(set.display_set.segments.size(), 2u);  // PCS and END only
  const auto pcs = PcsData::parse(set.display_set.segments[0].payload);
  ASSERT_TRUE(pcs.has_value());
  EXPECT_EQ(pcs->composition_number, 65535);
  EXPECT_EQ(pcs->composition_state, CompositionState::Normal);
  EXPECT_TRUE(pcs->palette_only);
  EXPECT_EQ(pcs->palette_id, 255);
  ASSERT_EQ(pcs->objects.size(), 1u);
  EXPECT_EQ(pcs->objects[0], (CompositionObject{1, 2, 0, 3, CropRect{1, 2, 3, 4}}));
}

// The keys that keep a stream lossless: the frame-rate byte, the forced
// flag and every segment's own PTS and DTS go back where they were read.
TEST(EncodeRecord, FrameRateForcedAndSegmentTimes) {
  const EncodedSet set =
      encode(R"({"type":"display_set","pts":90000,"composition":{"number":1,"state":"epoch_start",)"
             R"("video_width":1920,"video_height":1080,"frame_rate":32,"palette_only":false,)"
             R"("palette_id":0,"objects":[{"object_id":0,"window_id":0,"x":1,"y":2,"crop":null,)"
             R"("forced":true},{"object_id":1,"window_id":0,"x":3,"y":4,"crop":{"x":0,"y":0,)"
             R"("width":1,"height":1},"forced":true},{"object_id":2,"window_id":0,"x":5,"y":6,)"
             R"("crop":null,"forced":false}]},"windows":[],"palettes":[],"objects":[{"id":0,)"
             R"("version":3,"width":2,"height":1,"bitmap":"AQE="}],)"
             R"("segment_times":[[90000,85000],[89000,86000],[90000,0]]})");
  const auto& segments = set.display_set.segments;
  ASSERT_EQ(segments.size(), 3u);  // PCS, ODS, END
  // frame_rate 32 is written as byte 0x20 at offset 4, just after width and height.
  EXPECT_EQ(segments[0].payload[4], 0x20);
  const auto pcs = PcsData::parse(segments[0].payload);
  ASSERT_TRUE(pcs);
  EXPECT_EQ(pcs->frame_rate, 0x20);
  EXPECT_EQ(pcs->objects[0], (CompositionObject{0, 0, 1, 2, std::nullopt, true}));
  EXPECT_EQ(pcs->objects[1], (CompositionObject{1, 0, 3, 4, CropRect{0, 0, 1, 1}, true}));
  EXPECT_FALSE(pcs->objects[2].forced);
  // The PCS header is 11 bytes and each uncropped object takes 8. Offset 11 + 3 is the first
  // object's flags, 0x40 for forced alone. Offset 11 + 8 + 3 is the second object's flags, 0xC0
  // for cropped and forced.
  EXPECT_EQ(segments[0].payload[11 + 3], 0x40);
  EXPECT_EQ(segments[0].payload[11 + 8 + 3], 0xC0);
  const std::pair<std::uint64_t, std::uint64_t> times[] = {
      {90000, 85000}, {89000, 86000}, {90000, 0}};
  // The segment_times pairs go to the segments in order, PCS, ODS, END, while the set's PTS stays
  // the record's pts.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(std::pair(segments[i].pts, segments[i].dts), times[i]) << i;
  }
  EXPECT_EQ(set.display_set.pts, 90000u);
  EXPECT_EQ(set.note, "");
}

TEST(EncodeRecord, NullOrMissingCompositionIsSkipped) {
  for (const char* text : {R"({"type":"display_set","pts":1,"composition":null})",
                           R"({"type":"display_set","pts":1})"}) {
    // A null composition and a missing one both succeed with no set.
    const auto r = encode_display_set(parse(text), 1);
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_FALSE(r->has_value()) << text;
  }
  // The PTS is checked first.
  const auto r = encode_display_set(parse(R"({"type":"display_set","composition":null})"), 4);
  EXPECT_EQ(r.error().to_string(), "encoding error: line 4: missing 'pts' or 'pts_ms'");
}

// Counts that one segment cannot describe are refused rather than written
// with a wrapped count or size.
TEST(EncodeRecord, CountsBeyondWhatASegmentHolds) {
  const auto repeat = [](const std::string& item, std::size_t n) {
    std::string list = "[";
    for (std::size_t i = 0; i < n; ++i) list += (i ? "," : "") + item;
    return list + "]";
  };
  const std::string object = R"({"object_id":0,"window_id":0,"x":0,"y":0})";
  const std::string window = R"({"id":0,"x":0,"y":0,"width":1,"height":1})";
  const std::string entry = R"({"id":0,"luminance":0,"cr":0,"cb":0,"alpha":0})";
  const auto composition = [&](std::size_t objects) {
    return R"({"type":"display_set","pts":0,"composition":{"state":"normal","objects":)" +
           repeat(object, objects) +
           R"(,"video_width":1,"video_height":1,"number":0,"palette_only":false,)"
           R"("palette_id":0})";
  };
  struct Case {
    std::string record;
    std::string error;  // empty: accepted
  };
  // One count byte allows 255 objects or 255 windows. A PDS holds 2 header bytes plus 5 per entry,
  // so 2 + 5 × 13106 = 65532 fits in the 65535 bytes a segment holds, but 13107 entries, 65537
  // bytes, do not.
  const Case cases[] = {
      {composition(255) + "}", ""},
      {composition(256) + "}",
       "line 1: composition has 256 objects, more than the 255 one composition can hold"},
      {composition(0) + R"(,"windows":)" + repeat(window, 255) + "}", ""},
      {composition(0) + R"(,"windows":)" + repeat(window, 256) + "}",
       "line 1: display set has 256 windows, more than the 255 one window definition can hold"},
      {composition(0) + R"(,"palettes":[{"id":0,"version":0,"entries":)" + repeat(entry, 13106) +
           "}]}",
       ""},
      {composition(0) + R"(,"palettes":[{"id":0,"version":0,"entries":)" + repeat(entry, 13107) +
           "}]}",
       "line 1: palette has 13107 entries, more than the 13106 one palette segment can hold"},
  };
  for (const auto& c : cases) {
    const auto r = encode_display_set(parse(c.record), 1);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().to_string();
      for (const auto& s : (*r)->display_set.segments) EXPECT_LE(s.payload.size(), 65535u);
    } else {
      ASSERT_FALSE(r.has_value()) << c.error;
      EXPECT_EQ(r.error(), PgsError::encoding_error(c.error));
    }
  }
}

TEST(EncodeRecord, LargeObjectIsFragmented) {
  // 300 x 300 pixels of alternating colours code to far more than one
  // segment holds.
  std::vector<std::uint8_t> pixels(300 * 300);
  // Repeating 1, 2, 3 leaves no runs to shorten, so the 90'000 pixels code to more than one
  // 65535-byte segment can hold.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(1 + i % 3);
  std::string text = R"({"type":"display_set","pts":0,)" + kComposition +
                     R"(,"objects":[{"id":0,"version":0,"width":300,"height":300,"bitmap":")";
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The base64 is built by hand: three pixels pack into 24 bits, written as four 6-bit letters.
  // 90'000 pixels make whole groups, so there is no padding.
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    const std::uint32_t v = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(v >> shift) & 0x3F];
  }
  text += R"("}]})";
  const EncodedSet set = encode(text);
  const auto& segments = set.display_set.segments;
  // There is no WDS or PDS because the record gives no windows or palettes. The ODS is split into
  // a first fragment flagged 0x80 and a last fragment flagged 0x40.
  ASSERT_EQ(segments.size(), 4u);  // PCS, First, Last, END
  EXPECT_EQ(segments[1].payload[3], 0x80);
  EXPECT_EQ(segments[2].payload[3], 0x40);
}

}  // namespace
}  // namespace capsift::cli
