/*
 * Reads and writes the payloads of PGS composition (PCS), window (WDS), palette (PDS) and object
 * (ODS) segments. Each parse walks a bytes::Cursor over the payload. It returns nullopt when a
 * field it needs is missing or a state or sequence byte is unknown, and all fields wider than one
 * byte are big-endian. PCS and WDS parsing ignores bytes past what it reads. Each to_bytes writes
 * the same field layout that its parse reads.
 */
#include "capsift/payload.hpp"

#include <algorithm>

#include "bytes/cursor.hpp"
#include "pgs/payload_layout.hpp"

namespace capsift {

using bytes::append_be16;
using bytes::append_be24;
using bytes::load_be16;
using bytes::load_be24;

namespace {

using pgs::kCompositionObjectSize;
using pgs::kCropSize;
using pgs::kPaletteEntrySize;
using pgs::kPcsHeaderSize;
using pgs::kPdsHeaderSize;
using pgs::kWindowSize;
// Bits of a composition object's flags byte: the object carries a crop rectangle, and the object
// is forced.
constexpr std::uint8_t kCroppedFlag = 0x80;
constexpr std::uint8_t kForcedFlag = 0x40;
// The palette-only byte of a PCS; parse takes only exactly 0x80 as true.
constexpr std::uint8_t kPaletteUpdate = 0x80;

// Only Complete and First fragments carry the 7 bytes of data length, width and height.
bool carries_size(ObjectSequence sequence) {
  return sequence == ObjectSequence::Complete || sequence == ObjectSequence::First;
}

}  // namespace

std::optional<PcsData> PcsData::parse(std::span<const std::uint8_t> payload) {
  bytes::Cursor cur(payload);
  const auto head = cur.take(kPcsHeaderSize);
  if (!head) return std::nullopt;
  const auto state = composition_state_from_byte((*head)[7]);
  if (!state) return std::nullopt;
  // Header offsets: width 0, height 2, frame rate 4, composition number 5, state 7, palette-only
  // 8, palette id 9 and object count 10.
  PcsData pcs{load_be16(*head, 0),
              load_be16(*head, 2),
              load_be16(*head, 5),
              *state,
              (*head)[8] == kPaletteUpdate,
              (*head)[9],
              {},
              (*head)[4]};
  const std::size_t count = (*head)[10];
  // The reservation is capped by what the remaining bytes could hold, so a count byte larger than
  // the payload supports reserves no more than that before the loop fails.
  pcs.objects.reserve(std::min(count, cur.remaining() / kCompositionObjectSize));
  // Each object takes 8 bytes (id, window, flags, x, y), plus 8 more when cropped. A count of 2
  // with one cropped object needs 11 + 8 + 16 = 35 bytes, and fewer give nullopt.
  for (std::size_t i = 0; i < count; ++i) {
    const auto entry = cur.take(kCompositionObjectSize);
    if (!entry) return std::nullopt;
    const std::uint8_t flags = (*entry)[3];
    CompositionObject object{load_be16(*entry, 0), (*entry)[2], load_be16(*entry, 4),
                             load_be16(*entry, 6), {},          (flags & kForcedFlag) != 0};
    if (flags & kCroppedFlag) {
      const auto crop = cur.take(kCropSize);
      if (!crop) return std::nullopt;
      object.crop = CropRect{load_be16(*crop, 0), load_be16(*crop, 2), load_be16(*crop, 4),
                             load_be16(*crop, 6)};
    }
    pcs.objects.push_back(object);
  }
  return pcs;
}

std::vector<std::uint8_t> PcsData::to_bytes() const {
  std::vector<std::uint8_t> out;
  // Reserved for the case where every object is cropped.
  out.reserve(kPcsHeaderSize + objects.size() * (kCompositionObjectSize + kCropSize));
  append_be16(out, video_width);
  append_be16(out, video_height);
  out.push_back(frame_rate);
  append_be16(out, composition_number);
  out.push_back(static_cast<std::uint8_t>(composition_state));
  out.push_back(palette_only ? kPaletteUpdate : 0x00);
  out.push_back(palette_id);
  out.push_back(static_cast<std::uint8_t>(objects.size()));
  for (const auto& object : objects) {
    append_be16(out, object.object_id);
    out.push_back(object.window_id);
    // The flags byte holds only the crop and forced bits.
    out.push_back(static_cast<std::uint8_t>((object.crop ? kCroppedFlag : 0x00) |
                                            (object.forced ? kForcedFlag : 0x00)));
    append_be16(out, object.x);
    append_be16(out, object.y);
    if (object.crop) {
      append_be16(out, object.crop->x);
      append_be16(out, object.crop->y);
      append_be16(out, object.crop->width);
      append_be16(out, object.crop->height);
    }
  }
  return out;
}

std::optional<WdsData> WdsData::parse(std::span<const std::uint8_t> payload) {
  bytes::Cursor cur(payload);
  const auto head = cur.take(1);
  if (!head) return std::nullopt;
  const std::size_t count = (*head)[0];
  // Windows are 9 bytes each (id, then x, y, width and height), so a count of 2 needs 1 + 18 = 19
  // bytes.
  const auto body = cur.take(count * kWindowSize);
  if (!body) return std::nullopt;
  WdsData wds;
  wds.windows.reserve(count);
  for (std::size_t at = 0; at < body->size(); at += kWindowSize) {
    wds.windows.push_back({(*body)[at], load_be16(*body, at + 1), load_be16(*body, at + 3),
                           load_be16(*body, at + 5), load_be16(*body, at + 7)});
  }
  return wds;
}

std::vector<std::uint8_t> WdsData::to_bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(1 + windows.size() * kWindowSize);
  out.push_back(static_cast<std::uint8_t>(windows.size()));
  for (const auto& w : windows) {
    out.push_back(w.id);
    append_be16(out, w.x);
    append_be16(out, w.y);
    append_be16(out, w.width);
    append_be16(out, w.height);
  }
  return out;
}

std::optional<PdsData> PdsData::parse(std::span<const std::uint8_t> payload) {
  bytes::Cursor cur(payload);
  const auto head = cur.take(kPdsHeaderSize);
  // After the 2-byte id and version, the rest must be whole 5-byte entries: a 12-byte payload
  // gives 2 entries, a 13-byte one gives nullopt.
  if (!head || cur.remaining() % kPaletteEntrySize != 0) return std::nullopt;
  const auto body = cur.rest();
  PdsData pds{(*head)[0], (*head)[1], {}};
  pds.entries.reserve(body.size() / kPaletteEntrySize);
  for (std::size_t at = 0; at < body.size(); at += kPaletteEntrySize) {
    pds.entries.push_back({body[at], body[at + 1], body[at + 2], body[at + 3], body[at + 4]});
  }
  return pds;
}

std::vector<std::uint8_t> PdsData::to_bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(kPdsHeaderSize + entries.size() * kPaletteEntrySize);
  out.push_back(id);
  out.push_back(version);
  for (const auto& e : entries) {
    out.push_back(e.id);
    out.push_back(e.luminance);
    out.push_back(e.cr);
    out.push_back(e.cb);
    out.push_back(e.alpha);
  }
  return out;
}

std::optional<ObjectSequence> object_sequence_from_byte(std::uint8_t byte) {
  switch (byte) {
    case 0xC0:
      return ObjectSequence::Complete;
    case 0x80:
      return ObjectSequence::First;
    case 0x40:
      return ObjectSequence::Last;
    case 0x00:
      return ObjectSequence::Continuation;
    default:
      return std::nullopt;
  }
}

// 11 is the 4-byte id, version and sequence, plus a 3-byte data length and 2-byte width and
// height.
std::size_t ods_header_size(ObjectSequence sequence) {
  return carries_size(sequence) ? 11 : 4;
}

std::optional<OdsData> OdsData::parse(std::span<const std::uint8_t> payload) {
  bytes::Cursor cur(payload);
  const auto head = cur.take(4);
  if (!head) return std::nullopt;
  const auto sequence = object_sequence_from_byte((*head)[3]);
  if (!sequence) return std::nullopt;
  // For Last and Continuation fragments, width and height stay unset and data_length stays 0.
  OdsData ods{load_be16(*head, 0), (*head)[2], *sequence, 0, {}, {}, {}};
  if (carries_size(*sequence)) {
    const auto size = cur.take(7);
    if (!size) return std::nullopt;
    ods.data_length = load_be24(*size, 0);
    ods.width = load_be16(*size, 3);
    ods.height = load_be16(*size, 5);
  }
  const auto data = cur.rest();
  // Whatever follows the header is this fragment's image data, which may be empty.
  ods.data.assign(data.begin(), data.end());
  return ods;
}

std::vector<std::uint8_t> OdsData::to_bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(ods_header_size(sequence) + data.size());
  append_be16(out, id);
  out.push_back(version);
  out.push_back(static_cast<std::uint8_t>(sequence));
  if (carries_size(sequence)) {
    append_be24(out, data_length);
    // An unset width or height is written as 0.
    append_be16(out, width.value_or(0));
    append_be16(out, height.value_or(0));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::optional<std::span<const std::uint8_t>> ods_rle_data(std::span<const std::uint8_t> payload,
                                                          ObjectSequence sequence) {
  // Skips the header that this sequence implies; a payload exactly that long gives an empty span.
  const std::size_t offset = ods_header_size(sequence);
  if (payload.size() < offset) return std::nullopt;
  return payload.subspan(offset);
}

}  // namespace capsift
