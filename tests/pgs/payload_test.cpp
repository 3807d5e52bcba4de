/*
 * Checks the parsers and writers of the four PGS payload kinds (PcsData, WdsData, PdsData,
 * OdsData) and the PgsSegment accessors that choose among them. Payloads are built by hand from
 * pcs_head and the object byte constants. Each is then parsed and written back through rewrite,
 * parsed and compared field by field, or written from a value and compared with expected bytes. A
 * round trip ends in one of three ways: the same bytes, bytes with what the parser ignores
 * dropped, or nothing for an unreadable payload.
 */
#include "capsift/payload.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <vector>

#include "capsift/segment.hpp"

namespace capsift {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Rewrite = std::optional<Bytes> (*)(std::span<const std::uint8_t>);

// Parse, then write back: nothing when the payload is unreadable.
template <class T>
std::optional<Bytes> rewrite(std::span<const std::uint8_t> payload) {
  // The written bytes come only from the parsed value, so any byte the parse does not keep is
  // missing from the output; this is how the normalised cases differ from their input.
  const auto parsed = T::parse(payload);
  if (!parsed) return std::nullopt;
  return parsed->to_bytes();
}

// Takes `a` by value, so nested cat(cat(...)) calls build a payload from pieces without changing
// the shared constants.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// PCS header: 1920x1080, frame rate 0x10, number 0x0102, the given state and
// palette flag, palette 3, `count` objects.
Bytes pcs_head(std::uint8_t state, std::uint8_t flag, std::uint8_t count) {
  // Eleven bytes come before the objects, and "pcs 10 bytes" below is one byte short of that and
  // fails to parse.
  return {0x07, 0x80, 0x04, 0x38, 0x10, 0x01, 0x02, state, flag, 0x03, count};
}
// An object is eight bytes: id, window id, flag byte, then x and y. Here x is 0x0064 = 100 and y
// is 0x0384 = 900, as FieldsLandWhereTheLayoutSays checks.
const Bytes kPlainObject = {0x00, 0x01, 0x02, 0x00, 0x00, 0x64, 0x03, 0x84};
// Flag 0x80 adds an eight-byte crop rectangle after the position, here 1, 2, 0x30 = 48, 0x40 = 64.
const Bytes kCroppedObject = {0x00, 0x02, 0x00, 0x80, 0x00, 0x0A, 0x00, 0x14,
                              0x00, 0x01, 0x00, 0x02, 0x00, 0x30, 0x00, 0x40};
// The same as kPlainObject except for flag 0x40, which parses as forced.
const Bytes kForcedObject = {0x00, 0x01, 0x02, 0x40, 0x00, 0x64, 0x03, 0x84};
// Flag 0xC0 is 0x80 | 0x40, so the object is both cropped and forced.
const Bytes kForcedCroppedObject = {0x00, 0x02, 0x00, 0xC0, 0x00, 0x0A, 0x00, 0x14,
                                    0x00, 0x01, 0x00, 0x02, 0x00, 0x30, 0x00, 0x40};

TEST(Payload, ParseAndWriteBack) {
  struct Case {
    const char* name;
    Rewrite rewrite;
    Bytes payload;
    std::optional<Bytes> written;  // the payload itself unless stated
    // When set, the expected output is the input payload itself, and `written` is not read.
    bool same = false;
  };
  // A First fragment needs its length and both dimensions before any data, eleven bytes in all.
  // "ods first 10 bytes" cuts into them and fails. ods_last (sequence 0x40) ends right after the
  // four-byte id, version and sequence header.
  const Bytes ods_first = {0x00, 0x05, 0x01, 0x80, 0x01, 0x00, 0x04, 0x00, 0x02, 0x00, 0x01, 0xAA};
  const Bytes ods_last = {0x00, 0x05, 0x01, 0x40};
  // A PDS payload is two header bytes, then five-byte entries: 12 = 2 + 2 × 5. "pds 8 bytes"
  // leaves 6 bytes, which is not a whole entry, and fails.
  const Bytes pds = {0x00, 0x01, 0x01, 0xEB, 0x80, 0x80, 0xFF, 0x02, 0x10, 0x80, 0x80, 0x40};
  // A WDS payload is a count byte, then nine bytes per window. "wds window cut" claims one window
  // but gives only eight bytes.
  const Bytes wds = {0x02, 0x00, 0x00, 0x64, 0x03, 0x84, 0x00, 0x20, 0x00, 0x10,
                     0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x06};
  Bytes pcs_rate = pcs_head(0x00, 0x00, 0);
  // Byte 4 is the frame rate. Changing it from pcs_head's 0x10 shows that another rate also
  // round-trips unchanged.
  pcs_rate[4] = 0x20;
  const Case cases[] = {
      // Byte for byte.
      {"pcs empty", rewrite<PcsData>, pcs_head(0x80, 0x00, 0), {}, true},
      {"pcs objects",
       rewrite<PcsData>,
       cat(cat(pcs_head(0x40, 0x80, 2), kPlainObject), kCroppedObject),
       {},
       true},
      {"wds", rewrite<WdsData>, wds, {}, true},
      {"wds none", rewrite<WdsData>, {0x00}, {}, true},
      {"pds", rewrite<PdsData>, pds, {}, true},
      {"pds no entries", rewrite<PdsData>, {0x07, 0x03}, {}, true},
      {"ods complete",
       rewrite<OdsData>,
       {0x00, 0x05, 0x01, 0xC0, 0x00, 0x00, 0x06, 0x00, 0x02, 0x00, 0x01, 0x01, 0x01},
       {},
       true},
      {"ods first", rewrite<OdsData>, ods_first, {}, true},
      {"ods continuation", rewrite<OdsData>, {0x00, 0x05, 0x01, 0x00, 0xBB, 0xCC}, {}, true},
      {"ods last, no data", rewrite<OdsData>, ods_last, {}, true},
      {"pcs frame rate 0x20", rewrite<PcsData>, pcs_rate, {}, true},
      {"pcs forced object",
       rewrite<PcsData>,
       cat(pcs_head(0x00, 0x00, 1), kForcedObject),
       {},
       true},
      {"pcs forced and cropped",
       rewrite<PcsData>,
       cat(pcs_head(0x00, 0x00, 1), kForcedCroppedObject),
       {},
       true},
      // Normalised on the way.
      {"pcs trailing bytes", rewrite<PcsData>, cat(pcs_head(0x00, 0x00, 0), {0xEE}),
       pcs_head(0x00, 0x00, 0)},
      {"pcs palette flag 0x40", rewrite<PcsData>, pcs_head(0x00, 0x40, 0), pcs_head(0x00, 0x00, 0)},
      {"pcs flag bits other than crop and forced", rewrite<PcsData>,
       cat(pcs_head(0x00, 0x00, 1), {0x00, 0x01, 0x02, 0x3F, 0x00, 0x64, 0x03, 0x84}),
       cat(pcs_head(0x00, 0x00, 1), kPlainObject)},
      {"wds count 0, trailing", rewrite<WdsData>, {0x00, 0x01, 0x02}, Bytes{0x00}},
      // Unreadable.
      {"pcs 10 bytes", rewrite<PcsData>, Bytes(10, 0), std::nullopt},
      {"pcs state 0xC0", rewrite<PcsData>, pcs_head(0xC0, 0x00, 0), std::nullopt},
      {"pcs object cut", rewrite<PcsData>, cat(pcs_head(0x00, 0x00, 2), kPlainObject),
       std::nullopt},
      {"pcs crop cut", rewrite<PcsData>,
       cat(pcs_head(0x00, 0x00, 1), Bytes(kCroppedObject.begin(), kCroppedObject.end() - 1)),
       std::nullopt},
      {"wds empty", rewrite<WdsData>, {}, std::nullopt},
      {"wds window cut", rewrite<WdsData>, Bytes{0x01, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"pds 1 byte", rewrite<PdsData>, {0x01}, std::nullopt},
      {"pds 8 bytes", rewrite<PdsData>, Bytes(8, 0), std::nullopt},
      {"ods 3 bytes", rewrite<OdsData>, {0x00, 0x01, 0x00}, std::nullopt},
      {"ods first 10 bytes", rewrite<OdsData>, Bytes(ods_first.begin(), ods_first.begin() + 10),
       std::nullopt},
      {"ods sequence 0x20", rewrite<OdsData>, {0x00, 0x01, 0x00, 0x20}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The case name is streamed into the failure message, so a mismatch names its case.
    EXPECT_EQ(c.rewrite(c.payload), c.same ? std::optional<Bytes>(c.payload) : c.written) << c.name;
  }
}

TEST(Payload, FieldsLandWhereTheLayoutSays) {
  // State 0x80 reads as EpochStart and palette flag 0x80 as true. The plain object's crop is
  // nullopt, and the cropped one's is filled.
  const auto pcs = PcsData::parse(cat(cat(pcs_head(0x80, 0x80, 2), kPlainObject), kCroppedObject));
  ASSERT_TRUE(pcs);
  EXPECT_EQ(*pcs,
            (PcsData{1920,
                     1080,
                     0x0102,
                     CompositionState::EpochStart,
                     true,
                     3,
                     {{1, 2, 100, 900, std::nullopt}, {2, 0, 10, 20, CropRect{1, 2, 48, 64}}}}));

  // Byte 4 is the frame rate; flag 0x40 marks a forced object, with or
  // without a crop rectangle.
  Bytes rated = cat(cat(pcs_head(0x00, 0x00, 2), kForcedObject), kForcedCroppedObject);
  rated[4] = 0x30;
  const auto forced = PcsData::parse(rated);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->frame_rate, 0x30);
  EXPECT_EQ(forced->objects,
            (std::vector<CompositionObject>{{1, 2, 100, 900, std::nullopt, true},
                                            {2, 0, 10, 20, CropRect{1, 2, 48, 64}, true}}));
  // A default-built PcsData writes kDefaultFrameRate into the same byte 4, so a value made in code
  // carries a rate even when none is set.
  EXPECT_EQ(PcsData{}.to_bytes()[4], kDefaultFrameRate);

  const auto wds =
      WdsData::parse(Bytes{0x01, 0x07, 0x00, 0x64, 0x03, 0x84, 0x02, 0x00, 0x00, 0x20});
  ASSERT_TRUE(wds);
  // Window id 7 at x 100 and y 900, with size 0x0200 = 512 by 0x0020 = 32.
  EXPECT_EQ(wds->windows, (std::vector<WindowDefinition>{{7, 100, 900, 512, 32}}));

  const auto pds = PdsData::parse(Bytes{0x04, 0x09, 0x01, 0xEB, 0x70, 0x90, 0xFF});
  ASSERT_TRUE(pds);
  EXPECT_EQ(*pds, (PdsData{4, 9, {{1, 235, 0x70, 0x90, 255}}}));

  const auto last = OdsData::parse(Bytes{0x00, 0x05, 0x01, 0x40});
  ASSERT_TRUE(last);
  // A four-byte Last fragment parses with length 0, no width or height, and empty data.
  EXPECT_EQ(*last, (OdsData{5, 1, ObjectSequence::Last, 0, std::nullopt, std::nullopt, {}}));
}

TEST(Payload, OdsWritesTheLengthItHolds) {
  // A Complete object of 100 coded bytes: the length counts width and height.
  const OdsData complete{1, 0, ObjectSequence::Complete, 104, 10, 10, Bytes(100, 1)};
  // The length takes bytes 4 to 6, big-endian. 104 = 0x68 is the 100 coded bytes plus two bytes
  // each for width and height. The wire is 4 header + 3 length + 4 dimensions + 100 data = 111
  // bytes.
  const Bytes wire = complete.to_bytes();
  ASSERT_EQ(wire.size(), 111u);
  EXPECT_EQ(Bytes(wire.begin() + 4, wire.begin() + 7), (Bytes{0x00, 0x00, 0x68}));

  // A First fragment carries the whole object's length, not its own.
  const OdsData first{1, 0, ObjectSequence::First, 70000, std::nullopt, 2, Bytes(5, 1)};
  // The length 70000 = 0x011170 is written as held, not worked out from the five data bytes. The
  // missing width is written as 0x0000, next to height 0x0002.
  EXPECT_EQ(first.to_bytes(), (Bytes{0x00, 0x01, 0x00, 0x80, 0x01, 0x11, 0x70, 0x00, 0x00, 0x00,
                                     0x02, 1, 1, 1, 1, 1}));
}

TEST(Payload, OdsRleDataIsAViewPastTheHeader) {
  const Bytes ten(10, 0);
  // First needs eleven header bytes before its pixel data, so ten bytes give nothing.
  EXPECT_FALSE(ods_rle_data(ten, ObjectSequence::First));
  const auto tail = ods_rle_data(ten, ObjectSequence::Last);
  ASSERT_TRUE(tail);
  // The result points into `ten` itself, four bytes in, so it is a view and not a copy.
  EXPECT_EQ(tail->data(), ten.data() + 4);
  EXPECT_EQ(tail->size(), 6u);
  // Continuation has the same four-byte header, which leaves an empty view. Complete has eleven,
  // which leaves one of twelve bytes.
  EXPECT_EQ(ods_rle_data(Bytes(4, 0), ObjectSequence::Continuation)->size(), 0u);
  EXPECT_EQ(ods_rle_data(Bytes(12, 0), ObjectSequence::Complete)->size(), 1u);
}

TEST(PgsSegment, TypedAccessorsCheckTheType) {
  // The fields given here are payload, PTS, DTS and segment type.
  const PgsSegment pcs{pcs_head(0x00, 0x00, 0), 0, 0, SegmentType::Pcs};
  EXPECT_TRUE(pcs.parse_pcs());
  EXPECT_FALSE(pcs.parse_ods());
  EXPECT_FALSE(pcs.parse_wds());
  EXPECT_FALSE(pcs.parse_pds());
  // The type matches, but ten bytes are too short for a PCS, so the accessor still gives nothing.
  EXPECT_FALSE((PgsSegment{Bytes(10, 0), 0, 0, SegmentType::Pcs}.parse_pcs()));
  EXPECT_TRUE((PgsSegment{{0x00}, 0, 0, SegmentType::Wds}.parse_wds()));
  EXPECT_TRUE((PgsSegment{{0x00, 0x00}, 0, 0, SegmentType::Pds}.parse_pds()));
  EXPECT_TRUE((PgsSegment{{0x00, 0x00, 0x00, 0x40}, 0, 0, SegmentType::Ods}.parse_ods()));
  // A payload that would parse as an ODS is refused because the segment is typed Pds.
  EXPECT_FALSE((PgsSegment{{0x00, 0x00, 0x00, 0x40}, 0, 0, SegmentType::Pds}.parse_ods()));
}

}  // namespace
}  // namespace capsift
