// One "display_set" record of the NDJSON stream rebuilt into a display set,
// for `capsift encode`.
//
// Only the decoded fields are used: "pts" (or "pts_ms"), "track_id", the
// composition, "windows", "palettes", the objects' "bitmap" pixels, which
// are run-length coded again by the DisplaySetBuilder, and "segment_times".
// "payload", "data_length" and "sequence" are ignored. The keys that keep a
// stream lossless are optional, and a record without them is encoded as
// before they existed: "frame_rate" absent gives 0x10, "forced" absent
// false, and without "segment_times" every segment carries the record's PTS
// and DTS 0. Fields are checked in a fixed
// order and the first failure is the record's error, a message naming the
// line ("line 4: object 0 has null bitmap, cannot encode").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "ndjson/json.hpp"

namespace capsift::cli {

struct EncodedSet {
  std::uint64_t track_id = 0;
  DisplaySet display_set;
  std::string note;  // a line-numbered remark for standard error, or empty
};

// The display set of `record` (an object whose "type" is "display_set"),
// or nothing when its composition is absent or null: such records are
// skipped. Errors are EncodingError with the line-numbered message.
Result<std::optional<EncodedSet>> encode_display_set(const JsonValue& record, std::uint64_t line);

}  // namespace capsift::cli
