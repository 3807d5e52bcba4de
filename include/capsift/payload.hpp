// The structured payloads of PCS, WDS, PDS and ODS segments (the END
// payload is empty). All multi-byte fields are unsigned big-endian.
//
//   PCS  video_width u16 | video_height u16 | frame_rate u8 | composition_number u16 |
//        state u8 | palette_update u8 | palette_id u8 | object count u8 | objects...
//        object: object_id u16 | window_id u8 | flags u8 (0x80: cropped, 0x40: forced) |
//                x u16 | y u16
//                [| crop x u16 | crop y u16 | crop width u16 | crop height u16]
//   WDS  window count u8 | windows: id u8 | x u16 | y u16 | width u16 | height u16
//   PDS  palette_id u8 | version u8 | entries to the end: id u8 | Y u8 | Cr u8 | Cb u8 | alpha u8
//   ODS  object_id u16 | version u8 | sequence u8 |
//        [data_length u24 | width u16 | height u16]   (Complete and First only)
//        | run-length coded data to the end
//
// `parse` never fails with an error and never reads past the payload: a
// payload it cannot read yields nothing. `to_bytes` writes the payload alone
// (no segment header) and never fails; counts above 255 keep their low
// 8 bits, as the one-byte count fields cannot hold more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/export.hpp"

namespace capsift {

struct CropRect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  friend bool operator==(const CropRect&, const CropRect&) = default;
};

// One object placed by a composition: 8 bytes, 16 when cropped. Two flag
// bits are kept: cropped (0x80, the crop rectangle follows) and forced
// (0x40, shown even when the viewer has subtitles switched off); the other
// six are not kept and are written as 0.
struct CompositionObject {
  std::uint16_t object_id = 0;
  std::uint8_t window_id = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::optional<CropRect> crop;
  bool forced = false;

  friend bool operator==(const CompositionObject&, const CompositionObject&) = default;
};

// The frame-rate byte a composition gets when none was read: 0x10, the code
// Blu-ray authoring gives 23.976 Hz video.
inline constexpr std::uint8_t kDefaultFrameRate = 0x10;

// Presentation composition. The frame-rate byte is kept as read (0x10, 0x20,
// 0x30 and others occur) and written back unchanged.
struct CAPSIFT_API PcsData {
  std::uint16_t video_width = 0;
  std::uint16_t video_height = 0;
  std::uint16_t composition_number = 0;
  CompositionState composition_state = CompositionState::Normal;
  bool palette_only = false;  // palette-update flag: byte 0x80 exactly
  std::uint8_t palette_id = 0;
  std::vector<CompositionObject> objects;
  std::uint8_t frame_rate = kDefaultFrameRate;

  static std::optional<PcsData> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;

  friend bool operator==(const PcsData&, const PcsData&) = default;
};

struct WindowDefinition {
  std::uint8_t id = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  friend bool operator==(const WindowDefinition&, const WindowDefinition&) = default;
};

struct CAPSIFT_API WdsData {
  std::vector<WindowDefinition> windows;

  static std::optional<WdsData> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;

  friend bool operator==(const WdsData&, const WdsData&) = default;
};

struct PaletteEntry {
  std::uint8_t id = 0;
  std::uint8_t luminance = 0;  // Y
  std::uint8_t cr = 0;
  std::uint8_t cb = 0;
  std::uint8_t alpha = 0;

  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// Palette definition; the entries run to the end of the payload, so its
// length is 2 plus a multiple of 5.
struct CAPSIFT_API PdsData {
  std::uint8_t id = 0;
  std::uint8_t version = 0;
  std::vector<PaletteEntry> entries;

  static std::optional<PdsData> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;

  friend bool operator==(const PdsData&, const PdsData&) = default;
};

// Byte 3 of an ODS payload: where this fragment sits in its object. An object
// too large for one segment is a First, any number of Continuations and a
// Last; only Complete and First carry the length and the size.
enum class ObjectSequence : std::uint8_t {
  Complete = 0xC0,
  First = 0x80,
  Last = 0x40,
  Continuation = 0x00,
};

// The sequence for a byte-3 value; nothing for any other value.
CAPSIFT_API std::optional<ObjectSequence> object_sequence_from_byte(std::uint8_t byte);

// Header bytes before the coded data: 11 for Complete and First, 4 otherwise.
CAPSIFT_API std::size_t ods_header_size(ObjectSequence sequence);

// One object definition fragment.
struct CAPSIFT_API OdsData {
  std::uint16_t id = 0;
  std::uint8_t version = 0;
  ObjectSequence sequence = ObjectSequence::Complete;
  // The whole object's coded length plus 4 (width and height), 24 bits on
  // the wire; 0 for Last and Continuation.
  std::uint32_t data_length = 0;
  std::optional<std::uint16_t> width;   // Complete and First only
  std::optional<std::uint16_t> height;  // Complete and First only
  std::vector<std::uint8_t> data;       // this fragment's run-length coded bytes

  static std::optional<OdsData> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;

  friend bool operator==(const OdsData&, const OdsData&) = default;
};

// The run-length coded bytes inside an ODS payload, as a view into it (valid
// while the payload lives): from offset 11 for Complete and First, from 4
// otherwise; nothing when the payload is shorter than that.
CAPSIFT_API std::optional<std::span<const std::uint8_t>> ods_rle_data(
    std::span<const std::uint8_t> payload, ObjectSequence sequence);

}  // namespace capsift
