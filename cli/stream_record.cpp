/*
 * Builds the NDJSON records of a stream dump, each appended to `line` and ended by "\n": a header
 * of display-set counts, the track list, and one record per display set. A display-set record
 * holds the parsed composition, windows, palettes and objects, plus segment times when they differ
 * from the set's. With raw payloads each part also carries its segment bytes in base64. Objects
 * are read from ODS fragments in place; RecordScratch holds the fragment list, the object ids and
 * the buffers that join several fragments of one object before its bitmap is decoded.
 */
#include "stream_record.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "capsift/payload.hpp"
#include "capsift/rle.hpp"
#include "ndjson_write.hpp"

namespace capsift::cli {
namespace {

using Bytes = std::span<const std::uint8_t>;

// An ODS fragment read in place: the same rules as OdsData::parse, without
// copying the coded data out of the payload.
struct OdsView {
  std::uint16_t id = 0;
  std::uint8_t version = 0;
  ObjectSequence sequence = ObjectSequence::Complete;
  // Stays 0, like `width` and `height` stay empty, unless the fragment is Complete or First, the
  // only kinds whose header carries them.
  std::uint32_t data_length = 0;
  std::optional<std::uint16_t> width;
  std::optional<std::uint16_t> height;
  // Points into the payload it was read from, so it is valid only while that payload lives.
  Bytes coded;
};

// Big-endian; the caller keeps `at + 1` inside `b`.
std::uint16_t be16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

std::optional<OdsView> read_ods(Bytes payload) {
  if (payload.size() < 4) return std::nullopt;
  const auto sequence = object_sequence_from_byte(payload[3]);
  if (!sequence) return std::nullopt;
  const auto coded = ods_rle_data(payload, *sequence);
  if (!coded) return std::nullopt;
  // Bytes 0–1 are the object id, byte 2 the version and byte 3 the sequence.
  OdsView ods{be16(payload, 0), payload[2], *sequence, 0, {}, {}, *coded};
  if (*sequence == ObjectSequence::Complete || *sequence == ObjectSequence::First) {
    // A 24-bit big-endian length from bytes 4–6, e.g. 00 01 00 gives 256; read only once
    // ods_rle_data has accepted the payload for this sequence.
    ods.data_length = (std::uint32_t{payload[4]} << 16) | (std::uint32_t{payload[5]} << 8) |
                      std::uint32_t{payload[6]};
    ods.width = be16(payload, 7);
    ods.height = be16(payload, 9);
  }
  return ods;
}

std::string_view state_name(CompositionState state) {
  switch (state) {
    case CompositionState::Normal:
      return "normal";
    case CompositionState::AcquisitionPoint:
      return "acquisition_point";
    case CompositionState::EpochStart:
      return "epoch_start";
  }
  // Reached only by a value outside the named enumerators.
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
  return "complete";
}

// Appends `key` (with its punctuation) and the number.
void field(std::string& line, std::string_view key, std::uint64_t value) {
  line += key;
  append_uint(line, value);
}

// Called right after the comma the record writes, so unlike the later parts it begins without one.
void append_composition(std::string& line, const PgsSegment* pcs_segment, bool raw) {
  if (pcs_segment == nullptr) {
    line += "\"composition\":null";
    return;
  }
  const auto pcs = PcsData::parse(pcs_segment->payload);
  // An unparsable PCS keeps its bytes under kCompositionPayloadKey with raw payloads; otherwise it
  // shows as null, as a missing PCS does.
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
  line += ",\"state\":\"";
  line += state_name(pcs->composition_state);
  // The key begins by closing the state's string.
  field(line, "\",\"video_width\":", pcs->video_width);
  field(line, ",\"video_height\":", pcs->video_height);
  field(line, ",\"frame_rate\":", pcs->frame_rate);
  line += pcs->palette_only ? ",\"palette_only\":true" : ",\"palette_only\":false";
  field(line, ",\"palette_id\":", pcs->palette_id);
  line += ",\"objects\":[";
  for (std::size_t i = 0; i < pcs->objects.size(); ++i) {
    const CompositionObject& o = pcs->objects[i];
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
  if (raw) write_base64_field(line, kPayloadKey, pcs_segment->payload);
  line += '}';
}

// Windows of every WDS are flattened into one array; a WDS that fails to parse is skipped, and
// with raw payloads each window repeats its segment's whole payload.
void append_windows(std::string& line, const DisplaySet& set, bool raw) {
  line += ",\"windows\":[";
  bool first = true;
  for (const PgsSegment& segment : set.segments) {
    if (segment.segment_type != SegmentType::Wds) continue;
    const auto wds = WdsData::parse(segment.payload);
    if (!wds) continue;
    for (const WindowDefinition& w : wds->windows) {
      if (!first) line += ',';
      first = false;
      field(line, "{\"id\":", w.id);
      field(line, ",\"x\":", w.x);
      field(line, ",\"y\":", w.y);
      field(line, ",\"width\":", w.width);
      field(line, ",\"height\":", w.height);
      if (raw) write_base64_field(line, kPayloadKey, segment.payload);
      line += '}';
    }
  }
  line += ']';
}

// One entry per PDS segment that parses, in segment order.
void append_palettes(std::string& line, const DisplaySet& set, bool raw) {
  line += ",\"palettes\":[";
  bool first = true;
  for (const PgsSegment& segment : set.segments) {
    if (segment.segment_type != SegmentType::Pds) continue;
    const auto pds = PdsData::parse(segment.payload);
    if (!pds) continue;
    if (!first) line += ',';
    first = false;
    field(line, "{\"id\":", pds->id);
    field(line, ",\"version\":", pds->version);
    line += ",\"entries\":[";
    for (std::size_t i = 0; i < pds->entries.size(); ++i) {
      const PaletteEntry& e = pds->entries[i];
      if (i > 0) line += ',';
      field(line, "{\"id\":", e.id);
      field(line, ",\"luminance\":", e.luminance);
      field(line, ",\"cr\":", e.cr);
      field(line, ",\"cb\":", e.cb);
      field(line, ",\"alpha\":", e.alpha);
      line += '}';
    }
    line += ']';
    if (raw) write_base64_field(line, kPayloadKey, segment.payload);
    line += '}';
  }
  line += ']';
}

// One object: its fragments are the scratch entries with its id.
void append_object(std::string& line, const DisplaySet& set, std::uint16_t id, bool raw,
                   RecordScratch& scratch) {
  // Called only for ids collected by append_objects, so `count` is at least 1 and `only` names a
  // segment whose read_ods succeeded, which the dereference below relies on.
  std::size_t count = 0;
  std::uint32_t only = 0;
  for (const auto& f : scratch.fragments) {
    if (f.object_id != id) continue;
    if (count++ == 0) only = f.segment;
  }
  const auto& first_payload = set.segments[only].payload;
  const OdsView head = *read_ods(first_payload);

  field(line, "{\"id\":", id);
  field(line, ",\"version\":", head.version);
  line += ",\"sequence\":\"";
  // Several fragments are shown as "reassembled"; version, length and size all come from the first
  // fragment in segment order.
  line += count == 1 ? sequence_name(head.sequence) : "reassembled";
  field(line, "\",\"data_length\":", head.data_length);
  if (head.width) field(line, ",\"width\":", *head.width);
  if (head.height) field(line, ",\"height\":", *head.height);

  // A single fragment is decoded and printed straight from its payload;
  // several are first gathered into the scratch buffers.
  Bytes coded = head.coded;
  Bytes payload = first_payload;
  // Coded data is joined in segment order; with raw payloads the whole payloads are joined too.
  // The scratch buffers are cleared per object and reused across calls.
  if (count > 1) {
    scratch.coded.clear();
    scratch.payloads.clear();
    for (const auto& f : scratch.fragments) {
      if (f.object_id != id) continue;
      const auto& p = set.segments[f.segment].payload;
      const Bytes data = read_ods(p)->coded;
      scratch.coded.insert(scratch.coded.end(), data.begin(), data.end());
      if (raw) scratch.payloads.insert(scratch.payloads.end(), p.begin(), p.end());
    }
    // These spans point into the scratch buffers and are used before the next object clears them.
    coded = scratch.coded;
    payload = scratch.payloads;
  }

  std::optional<std::vector<std::uint8_t>> pixels;
  // No size when the first fragment is Last or Continuation, so the bitmap is null, as it is when
  // decoding fails.
  if (head.width && head.height) pixels = decode_rle(coded, *head.width, *head.height);
  if (pixels) {
    write_base64_field(line, kBitmapKey, *pixels);
  } else {
    line += ",\"bitmap\":null";
  }
  if (raw) write_base64_field(line, kPayloadKey, payload);
  line += '}';
}

// Ids are kept in order of first appearance; a fragment that fails read_ods is left out of both
// lists.
void append_objects(std::string& line, const DisplaySet& set, bool raw, RecordScratch& scratch) {
  scratch.fragments.clear();
  scratch.object_ids.clear();
  for (std::size_t i = 0; i < set.segments.size(); ++i) {
    const PgsSegment& segment = set.segments[i];
    if (segment.segment_type != SegmentType::Ods) continue;
    const auto ods = read_ods(segment.payload);
    if (!ods) continue;
    scratch.fragments.push_back({ods->id, static_cast<std::uint32_t>(i)});
    bool seen = false;
    // A linear search for each fragment keeps ids unique.
    for (const std::uint16_t id : scratch.object_ids) seen = seen || id == ods->id;
    if (!seen) scratch.object_ids.push_back(ods->id);
  }
  line += ",\"objects\":[";
  for (std::size_t i = 0; i < scratch.object_ids.size(); ++i) {
    if (i > 0) line += ',';
    append_object(line, set, scratch.object_ids[i], raw, scratch);
  }
  line += ']';
}

// Only when some segment's times are not the display set's PTS and DTS 0.
void append_segment_times(std::string& line, const DisplaySet& set) {
  // A set whose segments all carry its PTS and DTS 0 gets no "segment_times"; otherwise every
  // segment is listed as [pts, dts] in segment order.
  const auto carries_set_time = [&](const PgsSegment& s) { return s.pts == set.pts && s.dts == 0; };
  if (std::ranges::all_of(set.segments, carries_set_time)) return;
  line += ",\"segment_times\":[";
  for (std::size_t i = 0; i < set.segments.size(); ++i) {
    if (i > 0) line += ',';
    field(line, "[", set.segments[i].pts);
    field(line, ",", set.segments[i].dts);
    line += ']';
  }
  line += ']';
}

}  // namespace

void append_header_record(std::string& line, const sup::DisplaySetCounts& counts) {
  field(line, "{\"type\":\"header\",\"total_display_sets\":", counts.total);
  field(line, ",\"total_content_display_sets\":", counts.content);
  field(line, ",\"total_clear_display_sets\":", counts.clear);
  line += "}\n";
}

// Unknown optional values are written as JSON null; "indexed" comes from `has_cues`.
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
  // This comma precedes the composition; windows, palettes, objects and segment times each write
  // their own.
  line += ',';

  // Only the first PCS of the set is described.
  const PgsSegment* pcs = nullptr;
  for (const PgsSegment& segment : set.segments) {
    if (segment.segment_type == SegmentType::Pcs) {
      pcs = &segment;
      break;
    }
  }
  append_composition(line, pcs, raw_payloads);
  append_windows(line, set, raw_payloads);
  append_palettes(line, set, raw_payloads);
  append_objects(line, set, raw_payloads, scratch);
  append_segment_times(line, set);
  // The newline ends the record, as NDJSON needs one record per line.
  line += "}\n";
}

}  // namespace capsift::cli
