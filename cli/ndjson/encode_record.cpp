#include "ndjson/encode_record.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "capsift/builder.hpp"
#include "ndjson/base64.hpp"
#include "ndjson/ndjson_fields.hpp"

namespace capsift::cli {
namespace {

// What one segment can describe. The composition-object and window counts
// are single bytes on the wire, and a palette's entries run to the end of a
// payload of at most 65 535 bytes (2 header bytes, 5 per entry); written past
// these limits, a count or a segment size would wrap and corrupt the file.
constexpr std::size_t kMaxCompositionObjects = 255;
constexpr std::size_t kMaxWindows = 255;
constexpr std::size_t kMaxPaletteEntries = (65535 - 2) / 5;

// Reads fields in the order the record is checked and keeps the first
// failure: once one read has failed, every later read yields 0 and leaves
// the message alone, so a reader can take several fields and test once.
class Fields {
 public:
  explicit Fields(std::uint64_t line) : line_(line) {}

  std::uint8_t u8(const JsonValue& object, std::string_view key) {
    return take(require_u8(object, key, line_));
  }
  std::uint16_t u16(const JsonValue& object, std::string_view key) {
    return take(require_u16(object, key, line_));
  }
  // The member itself; null pointer when missing (or already failed).
  const JsonValue* member(const JsonValue& object, std::string_view key) {
    if (error_) return nullptr;
    auto field = require_field(object, key, line_);
    if (field) return *field;
    error_ = std::move(field.error());
    return nullptr;
  }
  // Fails with "line N: <message>" unless already failed.
  void fail_with(std::string_view message) {
    if (!error_) error_ = at_line(line_, message);
  }

  bool failed() const { return error_.has_value(); }
  PgsError error() && { return PgsError::encoding_error(std::move(*error_)); }

 private:
  template <class T>
  T take(std::expected<T, FieldError> field) {
    if (error_) return 0;
    if (field) return *field;
    error_ = std::move(field.error());
    return 0;
  }

  std::uint64_t line_;
  std::optional<std::string> error_;
};

// The entries of a member that is a non-empty array; nothing otherwise.
const JsonValue::Array* non_empty_array(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  if (value == nullptr) return nullptr;
  const JsonValue::Array* items = value->as_array();
  return items != nullptr && !items->empty() ? items : nullptr;
}

CompositionState read_state(const JsonValue& composition, Fields& f) {
  const JsonValue* state = composition.find("state");
  if (state == nullptr) {
    f.fail_with("missing field 'state'");
    return {};
  }
  const std::string* name = state->as_string();
  if (name == nullptr) {
    f.fail_with("'state' is not a string");
    return {};
  }
  if (*name == "normal") return CompositionState::Normal;
  if (*name == "acquisition_point") return CompositionState::AcquisitionPoint;
  if (*name == "epoch_start") return CompositionState::EpochStart;
  f.fail_with("unknown composition state '" + *name + "'");
  return {};
}

// An optional boolean member: false when absent.
bool optional_bool(const JsonValue& object, std::string_view key, Fields& f) {
  const JsonValue* value = object.find(key);
  if (value == nullptr || f.failed()) return false;
  const auto flag = value->as_bool();
  if (!flag) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the
    // inlined operator+ chain here.
    std::string text = "'";
    text.append(key).append("' is not a boolean");
    f.fail_with(text);
    return false;
  }
  return *flag;
}

CompositionObject read_composition_object(const JsonValue& entry, Fields& f) {
  CompositionObject object;
  const JsonValue* crop = entry.find("crop");
  if (crop != nullptr && !crop->is_null()) {
    object.crop = CropRect{f.u16(*crop, "x"), f.u16(*crop, "y"), f.u16(*crop, "width"),
                           f.u16(*crop, "height")};
  }
  object.object_id = f.u16(entry, "object_id");
  object.window_id = f.u8(entry, "window_id");
  object.x = f.u16(entry, "x");
  object.y = f.u16(entry, "y");
  object.forced = optional_bool(entry, "forced", f);
  return object;
}

PcsData read_composition(const JsonValue& composition, Fields& f) {
  PcsData pcs;
  pcs.composition_state = read_state(composition, f);
  if (f.failed()) return pcs;
  if (const auto* objects = non_empty_array(composition, "objects")) {
    if (objects->size() > kMaxCompositionObjects) {
      f.fail_with("composition has " + std::to_string(objects->size()) +
                  " objects, more than the 255 one composition can hold");
      return pcs;
    }
    pcs.objects.reserve(objects->size());
    for (const JsonValue& entry : *objects) {
      pcs.objects.push_back(read_composition_object(entry, f));
    }
  }
  pcs.video_width = f.u16(composition, "video_width");
  pcs.video_height = f.u16(composition, "video_height");
  pcs.composition_number = f.u16(composition, "number");
  const JsonValue* palette_only = f.member(composition, "palette_only");
  if (palette_only == nullptr) return pcs;
  const auto flag = palette_only->as_bool();
  if (!flag) {
    f.fail_with("'palette_only' is not a boolean");
    return pcs;
  }
  pcs.palette_only = *flag;
  pcs.palette_id = f.u8(composition, "palette_id");
  if (composition.find("frame_rate") != nullptr) pcs.frame_rate = f.u8(composition, "frame_rate");
  return pcs;
}

WdsData read_windows(const JsonValue::Array& entries, Fields& f) {
  WdsData wds;
  if (entries.size() > kMaxWindows) {
    f.fail_with("display set has " + std::to_string(entries.size()) +
                " windows, more than the 255 one window definition can hold");
    return wds;
  }
  wds.windows.reserve(entries.size());
  for (const JsonValue& entry : entries) {
    wds.windows.push_back({f.u8(entry, "id"), f.u16(entry, "x"), f.u16(entry, "y"),
                           f.u16(entry, "width"), f.u16(entry, "height")});
  }
  return wds;
}

PdsData read_palette(const JsonValue& palette, Fields& f) {
  PdsData pds;
  const JsonValue* entries = palette.find("entries");
  if (entries == nullptr) {
    f.fail_with("missing field 'entries'");
    return pds;
  }
  const JsonValue::Array* items = entries->as_array();
  if (items == nullptr) {
    f.fail_with("'entries' is not an array");
    return pds;
  }
  if (items->size() > kMaxPaletteEntries) {
    f.fail_with("palette has " + std::to_string(items->size()) +
                " entries, more than the 13106 one palette segment can hold");
    return pds;
  }
  pds.entries.reserve(items->size());
  for (const JsonValue& item : *items) {
    pds.entries.push_back({f.u8(item, "id"), f.u8(item, "luminance"), f.u8(item, "cr"),
                           f.u8(item, "cb"), f.u8(item, "alpha")});
  }
  pds.id = f.u8(palette, "id");
  pds.version = f.u8(palette, "version");
  return pds;
}

ObjectBitmap read_object(const JsonValue& object, Fields& f) {
  ObjectBitmap bitmap;
  bitmap.id = f.u16(object, "id");
  bitmap.version = f.u8(object, "version");
  bitmap.width = f.u16(object, "width");
  bitmap.height = f.u16(object, "height");
  if (f.failed()) return bitmap;
  const std::string name = "object " + std::to_string(bitmap.id);
  const JsonValue* value = object.find("bitmap");
  if (value == nullptr) {
    f.fail_with("missing field 'bitmap'");
    return bitmap;
  }
  if (value->is_null()) {
    f.fail_with(name + " has null bitmap, cannot encode");
    return bitmap;
  }
  const std::string* text = value->as_string();
  if (text == nullptr) {
    f.fail_with("'bitmap' is not a string");
    return bitmap;
  }
  auto pixels = base64_decode(*text);
  if (!pixels) {
    f.fail_with(name + " bitmap decode failed: " + pixels.error());
    return bitmap;
  }
  const std::size_t expected = std::size_t{bitmap.width} * bitmap.height;
  if (pixels->size() != expected) {
    f.fail_with(name + " bitmap size mismatch: got " + std::to_string(pixels->size()) +
                " bytes, expected " + std::to_string(expected) + " (" +
                std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height) + ")");
    return bitmap;
  }
  bitmap.pixels = std::move(*pixels);
  return bitmap;
}

struct SegmentTime {
  std::uint64_t pts = 0;
  std::uint64_t dts = 0;
};

// "segment_times": one [pts, dts] pair of numbers per segment.
std::optional<std::vector<SegmentTime>> read_segment_times(const JsonValue& record, Fields& f) {
  const JsonValue* value = record.find("segment_times");
  if (value == nullptr) return std::nullopt;
  const auto number = [](const JsonValue::Array& pair, std::size_t i) {
    const auto n = pair.size() == 2 ? pair[i].as_number() : std::nullopt;
    return n ? std::optional(saturating_u64(*n)) : std::nullopt;
  };
  std::vector<SegmentTime> times;
  if (const JsonValue::Array* pairs = value->as_array()) {
    times.reserve(pairs->size());
    for (const JsonValue& entry : *pairs) {
      const JsonValue::Array* pair = entry.as_array();
      const auto pts = pair != nullptr ? number(*pair, 0) : std::nullopt;
      const auto dts = pair != nullptr ? number(*pair, 1) : std::nullopt;
      if (!pts || !dts) break;
      times.push_back({*pts, *dts});
    }
    if (times.size() == pairs->size()) return times;
  }
  f.fail_with("'segment_times' is not an array of [pts, dts] pairs");
  return std::nullopt;
}

// Gives each segment its own times when the record lists one pair per
// segment; a list of another length (the record was edited, or its source
// had segments that do not come back one for one) leaves every segment at
// the display set's time and says so. The composition's PTS is the display
// set's: a list that disagrees with "pts" is an error, not a guess at which
// of the two was meant.
Result<void> apply_segment_times(std::span<const SegmentTime> times, std::uint64_t line,
                                 EncodedSet& encoded) {
  auto& segments = encoded.display_set.segments;
  if (times.size() != segments.size()) {
    encoded.note =
        at_line(line, "'segment_times' lists " + std::to_string(times.size()) +
                          " segments, the display set has " + std::to_string(segments.size()) +
                          "; every segment takes the display set's time");
    return {};
  }
  if (times.front().pts != encoded.display_set.pts) {
    return fail(PgsError::encoding_error(at_line(
        line, "'segment_times' gives the composition PTS " + std::to_string(times.front().pts) +
                  ", not the record's 'pts' " + std::to_string(encoded.display_set.pts))));
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    segments[i].pts = times[i].pts;
    segments[i].dts = times[i].dts;
  }
  return {};
}

}  // namespace

Result<std::optional<EncodedSet>> encode_display_set(const JsonValue& record, std::uint64_t line) {
  const auto pts = record_pts(record, line);
  if (!pts) return fail(PgsError::encoding_error(pts.error()));
  std::uint64_t track_id = 0;
  if (const JsonValue* id = record.find("track_id")) {
    if (const auto number = id->as_number()) track_id = saturating_u64(*number);
  }
  const JsonValue* composition = record.find("composition");
  if (composition == nullptr || composition->is_null()) return std::nullopt;

  Fields f(line);
  PcsData pcs = read_composition(*composition, f);
  if (f.failed()) return fail(std::move(f).error());
  DisplaySetBuilder builder = DisplaySetBuilder(*pts, 0).pcs(std::move(pcs));

  if (const auto* windows = non_empty_array(record, "windows")) {
    WdsData wds = read_windows(*windows, f);
    if (f.failed()) return fail(std::move(f).error());
    builder = std::move(builder).wds(std::move(wds));
  }
  if (const auto* palettes = non_empty_array(record, "palettes")) {
    for (const JsonValue& palette : *palettes) {
      PdsData pds = read_palette(palette, f);
      if (f.failed()) return fail(std::move(f).error());
      builder = std::move(builder).palette(std::move(pds));
    }
  }
  if (const auto* objects = non_empty_array(record, "objects")) {
    for (const JsonValue& object : *objects) {
      ObjectBitmap bitmap = read_object(object, f);
      if (f.failed()) return fail(std::move(f).error());
      builder = std::move(builder).object(std::move(bitmap));
    }
  }
  const auto times = read_segment_times(record, f);
  if (f.failed()) return fail(std::move(f).error());
  auto built = std::move(builder).build();
  if (!built) return fail(std::move(built.error()));
  EncodedSet encoded{track_id, std::move(*built), {}};
  if (times) {
    if (auto applied = apply_segment_times(*times, line, encoded); !applied) {
      return fail(std::move(applied.error()));
    }
  }
  return encoded;
}

}  // namespace capsift::cli
