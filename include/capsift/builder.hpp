// DisplaySetBuilder: the segments of one display set from its decoded parts,
// the inverse of reading a display set's payloads and bitmaps.
//
// build() lays the segments out as PCS, WDS (when set), one PDS per palette,
// the ODS fragments of each object, END, every one carrying the builder's PTS
// and DTS. Object pixels are run-length coded; coded data longer than one
// segment can hold is split so that no payload exceeds 65 535 bytes:
//
//   L <= 65 524            one Complete ODS (11 header bytes + L)
//   L >  65 524            First with the first 65 524 bytes, then
//                          Continuations of 65 531 bytes (4 header bytes
//                          each) while more than 65 531 remain, then a Last
//                          with the remaining 1 to 65 531 bytes
//
// Complete and First carry data_length = L + 4 and the object's size; the
// 24-bit length field cannot describe objects coded into more than
// 16 777 211 bytes, which are not rejected.
//
// The parts are not checked against one another: a composition naming
// missing objects or windows is written as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/export.hpp"
#include "capsift/limits.hpp"
#include "capsift/payload.hpp"

namespace capsift {

// One object to code.
struct ObjectBitmap {
  std::uint16_t id = 0;
  std::uint8_t version = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height palette entry ids, row-major

  friend bool operator==(const ObjectBitmap&, const ObjectBitmap&) = default;
};

// Coded bytes of the first fragment of a split object (65 535 - 11: its
// ODS header carries the object's size) and of every later one (65 535 - 4).
inline constexpr std::size_t kOdsFirstFragmentData = kMaxSegmentPayloadSize - 11;
inline constexpr std::size_t kOdsLaterFragmentData = kMaxSegmentPayloadSize - 4;

// Used by value: every setter consumes the builder and returns it, e.g.
//   auto set = DisplaySetBuilder(pts, 0).pcs(std::move(pcs)).palette(pds).build();
// In a loop: builder = std::move(builder).object(std::move(bitmap));
class CAPSIFT_API DisplaySetBuilder {
 public:
  DisplaySetBuilder(std::uint64_t pts, std::uint64_t dts) : pts_(pts), dts_(dts) {}

  // Sets the composition (required by build), replacing an earlier one.
  DisplaySetBuilder pcs(PcsData pcs) &&;
  // Sets the window definition, replacing an earlier one.
  DisplaySetBuilder wds(WdsData wds) &&;
  // Appends a palette / an object; they are written in the order added.
  DisplaySetBuilder palette(PdsData palette) &&;
  DisplaySetBuilder object(ObjectBitmap object) &&;

  // The display set, or EncodingError: "DisplaySet requires a PCS" without a
  // composition, "RLE encoding failed for object <id> (<w>x<h>, <n> pixels)"
  // for the first object whose pixel count is not width x height.
  Result<DisplaySet> build() &&;

 private:
  std::uint64_t pts_;
  std::uint64_t dts_;
  std::optional<PcsData> pcs_;
  std::optional<WdsData> wds_;
  std::vector<PdsData> palettes_;
  std::vector<ObjectBitmap> objects_;
};

}  // namespace capsift
