// PGS segments and their two framings.
//
// Headed framing (.sup files, some Matroska blocks), all big-endian:
//   "PG" | PTS u32 | DTS u32 | type u8 | size u16 | payload[size]
// Bare framing (Matroska blocks, transport-stream PES payloads):
//   type u8 | size u16 | payload[size]
// In the bare framing the time stamps come from the container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/export.hpp"
#include "capsift/limits.hpp"

namespace capsift {

struct PcsData;
struct WdsData;
struct PdsData;
struct OdsData;

enum class SegmentType : std::uint8_t {
  Pcs = 0x16,  // presentation composition
  Wds = 0x17,  // window definition
  Pds = 0x14,  // palette definition
  Ods = 0x15,  // object definition
  End = 0x80,  // end of display set
};

// The segment type for a wire code; nothing for an unknown code.
CAPSIFT_API std::optional<SegmentType> segment_type_from_code(std::uint8_t code);

// The first two bytes of every headed segment: the letters "PG".
inline constexpr std::uint16_t kPgMagic = 0x5047;
inline constexpr std::size_t kPgsHeaderSize = 13;
inline constexpr std::size_t kRawSegmentHeaderSize = 3;

struct CAPSIFT_API PgsSegment {
  std::vector<std::uint8_t> payload;
  std::uint64_t pts = 0;  // 90 kHz ticks
  std::uint64_t dts = 0;  // 90 kHz ticks
  SegmentType segment_type = SegmentType::End;

  // One headed segment from the start of `bytes`, with the number of bytes it
  // took (13 + payload size).
  static Result<std::pair<PgsSegment, std::size_t>> parse(std::span<const std::uint8_t> bytes);

  // Every bare-framed segment of `bytes`, each given `pts` and `dts`. A
  // truncated last segment and segments of unknown type are left out.
  static std::vector<PgsSegment> parse_raw_segments(std::span<const std::uint8_t> bytes,
                                                    std::uint64_t pts, std::uint64_t dts);

  // The segment in the headed framing; time stamps keep their low 32 bits.
  std::vector<std::uint8_t> to_bytes() const;
  // Appends the headed framing to `out` (no intermediate buffer).
  void append_to(std::vector<std::uint8_t>& out) const;

  // Typed payload access: nothing when the type differs or the payload is
  // malformed.
  std::optional<PcsData> parse_pcs() const;
  std::optional<WdsData> parse_wds() const;
  std::optional<PdsData> parse_pds() const;
  std::optional<OdsData> parse_ods() const;

  friend bool operator==(const PgsSegment&, const PgsSegment&) = default;
};

// A segment whose payload lies in memory someone else owns: what a visitor
// of views gets (Extractor::visit_views_by_track), valid only while it runs.
// Views let a display set go from a reader's buffers to a writer without
// copying its payloads into segments of their own.
struct PgsSegmentView {
  std::span<const std::uint8_t> payload;
  std::uint64_t pts = 0;  // 90 kHz ticks
  std::uint64_t dts = 0;  // 90 kHz ticks
  SegmentType segment_type = SegmentType::End;

  PgsSegmentView() = default;
  PgsSegmentView(std::span<const std::uint8_t> payload_bytes, std::uint64_t pts_ticks,
                 std::uint64_t dts_ticks, SegmentType type)
      : payload(payload_bytes), pts(pts_ticks), dts(dts_ticks), segment_type(type) {}
  // A view of `segment`, valid while it lives unchanged. Implicit, so that
  // an owned segment goes wherever a view does.
  PgsSegmentView(const PgsSegment& segment)
      : PgsSegmentView(segment.payload, segment.pts, segment.dts, segment.segment_type) {}

  // A segment of its own, the payload copied.
  PgsSegment to_owned() const {
    return PgsSegment{{payload.begin(), payload.end()}, pts, dts, segment_type};
  }
};

}  // namespace capsift
