/*
 * Renders the header, tracks and display-set NDJSON records. append_display_set_record decodes the
 * set into the caller's RecordScratch once, then hands the decoded result and the raw set to one
 * appender per key, in key order. Each appender reaches raw payloads through the segment positions
 * that the decode recorded, used as indexes into set.segments. Every appender after the
 * composition starts its key with a comma, so the composition must come first.
 */
#include "ndjson/stream_record.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "capsift/decode.hpp"
#include "capsift/payload.hpp"
#include "ndjson/ndjson_write.hpp"

namespace capsift::cli {
namespace {

std::string_view state_name(CompositionState state) {
  switch (state) {
    case CompositionState::Normal:
      return "normal";
    case CompositionState::AcquisitionPoint:
      return "acquisition_point";
    case CompositionState::EpochStart:
      return "epoch_start";
  }
  // Reached only by a value outside the enumerators, which is then printed as normal.
  return "normal";
}

std::string_view sequence_name(ObjectSequence sequence) {
  switch (sequence) {
    case ObjectSequence::Complete:
      return "complete";
    case ObjectSequence::First:
      return "first";
    case ObjectSequence::Last:
      return "last";
    case ObjectSequence::Continuation:
      return "continuation";
  }
  // Likewise, a value outside the enumerators is printed as complete.
  return "complete";
}

// Appends `key` (with its punctuation) and the number.
void field(std::string& line, std::string_view key, std::uint64_t value) {
  // For the key ,"x": and the value 12, this appends ,"x":12.
  line += key;
  append_uint(line, value);
}

void append_composition(std::string& line, const DisplaySet& set, const DecodedDisplaySet& decoded,
                        bool raw) {
  // No composition segment was located, so only null is written.
  if (!decoded.composition_segment) {
    line += "\"composition\":null";
    return;
  }
  const PgsSegment* pcs_segment = &set.segments[*decoded.composition_segment];
  const auto& pcs = decoded.composition;
  // The PCS exists but could not be read. With raw payloads it becomes an object holding only its
  // payload: the key constant opens the object and the brace below closes it. Without raw payloads
  // it looks the same as having no PCS.
  if (!pcs) {
    if (raw) {
      write_base64_field(line, kCompositionPayloadKey, pcs_segment->payload);
      line += '}';
    } else {
      line += "\"composition\":null";
    }
    return;
  }
  field(line, "\"composition\":{\"number\":", pcs->composition_number);
  // The state is a quoted string: the quote opened here is closed by the leading quote of the next
  // key.
  line += ",\"state\":\"";
  line += state_name(pcs->composition_state);
  field(line, "\",\"video_width\":", pcs->video_width);
  field(line, ",\"video_height\":", pcs->video_height);
  field(line, ",\"frame_rate\":", pcs->frame_rate);
  line += pcs->palette_only ? ",\"palette_only\":true" : ",\"palette_only\":false";
  field(line, ",\"palette_id\":", pcs->palette_id);
  line += ",\"objects\":[";
  for (std::size_t i = 0; i < pcs->objects.size(); ++i) {
    const CompositionObject& o = pcs->objects[i];
    // A comma goes before every element but the first, here and in each array below.
    if (i > 0) line += ',';
    field(line, "{\"object_id\":", o.object_id);
    field(line, ",\"window_id\":", o.window_id);
    field(line, ",\"x\":", o.x);
    field(line, ",\"y\":", o.y);
    if (o.crop) {
      field(line, ",\"crop\":{\"x\":", o.crop->x);
      field(line, ",\"y\":", o.crop->y);
      field(line, ",\"width\":", o.crop->width);
      field(line, ",\"height\":", o.crop->height);
      line += '}';
    } else {
      line += ",\"crop\":null";
    }
    line += o.forced ? ",\"forced\":true}" : ",\"forced\":false}";
  }
  line += ']';
  // In raw mode the payload is the composition object's last key, just before its closing brace.
  if (raw) write_base64_field(line, kPayloadKey, pcs_segment->payload);
  line += '}';
}

void append_windows(std::string& line, const DisplaySet& set, const DecodedDisplaySet& decoded,
                    bool raw) {
  line += ",\"windows\":[";
  for (std::size_t i = 0; i < decoded.windows.size(); ++i) {
    const WindowDefinition& w = decoded.windows[i].window;
    if (i > 0) line += ',';
    field(line, "{\"id\":", w.id);
    field(line, ",\"x\":", w.x);
    field(line, ",\"y\":", w.y);
    field(line, ",\"width\":", w.width);
    field(line, ",\"height\":", w.height);
    // Each window carries the payload of the segment it was decoded from, found through the index
    // that the decode kept.
    if (raw)
      write_base64_field(line, kPayloadKey, set.segments[decoded.windows[i].segment].payload);
    line += '}';
  }
  line += ']';
}

void append_palettes(std::string& line, const DisplaySet& set, const DecodedDisplaySet& decoded,
                     bool raw) {
  line += ",\"palettes\":[";
  for (std::size_t p = 0; p < decoded.palettes.size(); ++p) {
    const PdsData& pds = decoded.palettes[p].palette;
    if (p > 0) line += ',';
    field(line, "{\"id\":", pds.id);
    field(line, ",\"version\":", pds.version);
    line += ",\"entries\":[";
    for (std::size_t i = 0; i < pds.entries.size(); ++i) {
      const PaletteEntry& e = pds.entries[i];
      if (i > 0) line += ',';
      field(line, "{\"id\":", e.id);
      field(line, ",\"luminance\":", e.luminance);
      field(line, ",\"cr\":", e.cr);
      field(line, ",\"cb\":", e.cb);
      field(line, ",\"alpha\":", e.alpha);
      line += '}';
    }
    line += ']';
    if (raw)
      write_base64_field(line, kPayloadKey, set.segments[decoded.palettes[p].segment].payload);
    line += '}';
  }
  line += ']';
}

void append_object(std::string& line, const DisplaySet& set, const DecodedObject& o, bool raw,
                   std::vector<std::uint8_t>& payloads) {
  field(line, "{\"id\":", o.id);
  field(line, ",\"version\":", o.version);
  line += ",\"sequence\":\"";
  // An object built from one fragment reports that fragment's sequence flag; one gathered from
  // several fragments reports reassembled instead.
  line += o.segments.size() == 1 ? sequence_name(o.sequence) : "reassembled";
  field(line, "\",\"data_length\":", o.data_length);
  // An unknown size leaves its key out rather than writing null.
  if (o.width) field(line, ",\"width\":", *o.width);
  if (o.height) field(line, ",\"height\":", *o.height);
  // The decoded pixels in base64, or null when the bitmap could not be decoded.
  if (o.decoded) {
    write_base64_field(line, kBitmapKey, o.pixels);
  } else {
    line += ",\"bitmap\":null";
  }
  if (raw) {
    // The payloads of all its fragments, back to back.
    std::span<const std::uint8_t> payload = set.segments[o.segments.front()].payload;
    if (o.segments.size() > 1) {
      // The scratch buffer is cleared but keeps its capacity, so it grows to the largest object
      // once and is then reused. It must outlive write_base64_field below, which it does because
      // it belongs to RecordScratch.
      payloads.clear();
      for (const std::size_t i : o.segments) {
        const auto& p = set.segments[i].payload;
        payloads.insert(payloads.end(), p.begin(), p.end());
      }
      payload = payloads;
    }
    write_base64_field(line, kPayloadKey, payload);
  }
  line += '}';
}

void append_objects(std::string& line, const DisplaySet& set, const DecodedDisplaySet& decoded,
                    bool raw, std::vector<std::uint8_t>& payloads) {
  line += ",\"objects\":[";
  for (std::size_t i = 0; i < decoded.objects.size(); ++i) {
    if (i > 0) line += ',';
    append_object(line, set, decoded.objects[i], raw, payloads);
  }
  line += ']';
}

// Only when some segment's times are not the display set's PTS and DTS 0.
void append_segment_times(std::string& line, const DisplaySet& set) {
  const auto carries_set_time = [&](const PgsSegment& s) { return s.pts == set.pts && s.dts == 0; };
  // This is also true for a set with no segments, which then prints no segment_times key.
  if (std::ranges::all_of(set.segments, carries_set_time)) return;
  line += ",\"segment_times\":[";
  for (std::size_t i = 0; i < set.segments.size(); ++i) {
    if (i > 0) line += ',';
    // Each pair is written as [pts,dts]; the [ key opens the inner array.
    field(line, "[", set.segments[i].pts);
    field(line, ",", set.segments[i].dts);
    line += ']';
  }
  line += ']';
}

}  // namespace

void append_header_record(std::string& line, const SupCounts& counts) {
  field(line, "{\"type\":\"header\",\"total_display_sets\":", counts.total);
  field(line, ",\"total_content_display_sets\":", counts.content);
  field(line, ",\"total_clear_display_sets\":", counts.clear);
  line += "}\n";
}

void append_tracks_record(std::string& line, std::span<const PgsTrackInfo> tracks) {
  line += "{\"type\":\"tracks\",\"tracks\":[";
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const PgsTrackInfo& t = tracks[i];
    if (i > 0) line += ',';
    field(line, "{\"track_id\":", t.track_id);
    line += ",\"language\":";
    json_string_or_null(line, t.language);
    line += ",\"container\":";
    json_string_or_null(line, to_string(t.container));
    line += ",\"name\":";
    json_string_or_null(line, t.name);
    line += ",\"is_default\":";
    append_bool_or_null(line, t.is_default);
    line += ",\"is_forced\":";
    append_bool_or_null(line, t.is_forced);
    line += ",\"display_set_count\":";
    append_uint_or_null(line, t.display_set_count);
    line += ",\"indexed\":";
    append_bool_or_null(line, t.has_cues);
    line += '}';
  }
  line += "]}\n";
}

void append_display_set_record(std::string& line, std::uint32_t track_id, std::uint64_t index,
                               const DisplaySet& set, bool raw_payloads, RecordScratch& scratch) {
  field(line, "{\"type\":\"display_set\",\"track_id\":", track_id);
  field(line, ",\"index\":", index);
  field(line, ",\"pts\":", set.pts);
  line += ",\"pts_ms\":";
  append_ms(line, set.pts_ms);
  // This comma stands before the composition key, which, unlike the keys after it, carries no
  // comma of its own.
  line += ',';

  // Refills the reused scratch for this set. Every appender below reads that result, so this call
  // must come first.
  decode_into(set, scratch.decoded);
  append_composition(line, set, scratch.decoded, raw_payloads);
  append_windows(line, set, scratch.decoded, raw_payloads);
  append_palettes(line, set, scratch.decoded, raw_payloads);
  // Objects also get the reusable payload buffer, for joining their fragments.
  append_objects(line, set, scratch.decoded, raw_payloads, scratch.payloads);
  append_segment_times(line, set);
  line += "}\n";
}

}  // namespace capsift::cli
