// The three NDJSON records of `capsift stream`, each appended whole to the
// caller's line buffer, closing brace and line feed included:
//
//   {"type":"header","total_display_sets":N,"total_content_display_sets":N,
//    "total_clear_display_sets":N}
//   {"type":"tracks","tracks":[{"track_id":..,"language":..,"container":..,
//    "name":..,"is_default":..,"is_forced":..,"display_set_count":..,"indexed":..}]}
//   {"type":"display_set","track_id":..,"index":..,"pts":..,"pts_ms":..,
//    "composition":..,"windows":[..],"palettes":[..],"objects":[..]
//    [,"segment_times":[[pts,dts],..]]}
//
// Keys come in exactly this order with no whitespace. A display set is
// described from its segments' payloads: the first PCS gives the
// composition, every readable WDS its windows, every readable PDS a palette,
// and the readable ODS fragments, grouped by object id in order of first
// appearance, give the objects with their bitmaps decoded. Payloads that
// cannot be read are left out (or printed as null), never an error. With
// raw payloads, the composition, every window, palette and object also
// carries the base64 of the segment payload(s) it came from.
//
// "segment_times" gives every segment's own PTS and DTS, in segment order,
// PCS first and END last. It is written only when some segment differs from
// the display set's PTS with DTS 0 (what the encoder gives every segment
// when the key is absent), so a stream whose segments all carry the
// composition's time keeps its records short.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "capsift/api.hpp"
#include "capsift/decode.hpp"
#include "capsift/display_set.hpp"
#include "capsift/types.hpp"

namespace capsift::cli {

// The counts of a whole .sup file, whatever tracks or times are streamed.
void append_header_record(std::string& line, const SupCounts& counts);

void append_tracks_record(std::string& line, std::span<const PgsTrackInfo> tracks);

// Working memory of append_display_set_record, kept between display sets so
// that its buffers grow to the largest object once and are then reused.
struct RecordScratch {
  DecodedDisplaySet decoded;
  std::vector<std::uint8_t> payloads;  // concatenated raw payloads
};

// `index` is the display set's position among the printed display sets of
// its track.
void append_display_set_record(std::string& line, std::uint32_t track_id, std::uint64_t index,
                               const DisplaySet& set, bool raw_payloads, RecordScratch& scratch);

}  // namespace capsift::cli
