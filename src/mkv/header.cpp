/*
 * Reads the front of the file in call order: parse_ebml_header, then parse_segment, both from the
 * reader's current position. parse_segment fills a SegmentLayout by two routes, SeekHead entries
 * (parse_seek_head, then parse_seek) and top-level element headers met directly. Both routes go
 * through slot_for and record, so whichever reports an element first fixes its position.
 * parse_info is independent of the reader's position: it seeks to an offset that the layout
 * supplies.
 */
#include "mkv/header.hpp"

#include <bit>

#include "ebml/element.hpp"
#include "ebml/ids.hpp"

namespace capsift::mkv {

namespace ids = ebml::id;
using ebml::ElementHeader;
using ebml::Visit;

namespace {

// First-come rule: a later SeekHead entry or a directly met element never overwrites a position
// already recorded.
void record(std::optional<std::uint64_t>& slot, std::uint64_t position) {
  if (!slot) slot = position;
}

// The layout slot a SeekID or a top-level element ID names, if any.
std::optional<std::uint64_t>* slot_for(SegmentLayout& layout, std::uint64_t id) {
  // IDs without a slot, such as Void or Chapters, yield nullptr and are ignored by both callers.
  switch (id) {
    case ids::kTracks:
      return &layout.tracks_position;
    case ids::kCues:
      return &layout.cues_position;
    case ids::kInfo:
      return &layout.info_position;
    case ids::kTags:
      return &layout.tags_position;
    case ids::kCluster:
      return &layout.first_cluster_position;
    default:
      return nullptr;
  }
}

Result<void> parse_seek(io::SeekBufReader& reader, std::uint64_t size, SegmentLayout& layout) {
  std::optional<std::uint64_t> seek_id;
  std::optional<std::uint64_t> seek_position;
  // Both values are read as unsigned integers. A Seek lacking either one records nothing.
  auto walked = ebml::read_child_values<std::uint64_t>(
      reader, size, {{ids::kSeekId, &seek_id}, {ids::kSeekPosition, &seek_position}},
      &ebml::read_unsigned);
  if (!walked) return walked;
  if (seek_id && seek_position) {
    // SeekPosition counts from the Segment's first data byte: with data_start 52 and SeekPosition
    // 4096, the slot gets 4148.
    if (auto* slot = slot_for(layout, *seek_id)) record(*slot, layout.data_start + *seek_position);
  }
  return {};
}

Result<void> parse_seek_head(io::SeekBufReader& reader, std::uint64_t size, SegmentLayout& layout) {
  return ebml::walk_children(reader, size, [&](const ElementHeader& child) -> Result<Visit> {
    // Only Seek children are parsed. Returning Consumed tells the walk the callback has read the
    // child itself.
    if (child.id != ids::kSeek) return Visit::Skip;
    if (auto r = parse_seek(reader, child.size, layout); !r) return fail(std::move(r.error()));
    return Visit::Consumed;
  });
}

Result<double> read_float(io::SeekBufReader& reader, std::uint64_t size) {
  // The bytes are read as one big-endian integer and then reinterpreted as an IEEE float, narrowed
  // to 32 bits first for a 4-byte value. Its only caller passes 4 or 8.
  auto bits = reader.read_uint_be(static_cast<std::size_t>(size));
  if (!bits) return fail(std::move(bits.error()));
  if (size == 4)
    return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(*bits)));
  return std::bit_cast<double>(*bits);
}

}  // namespace

Result<std::string> parse_ebml_header(io::SeekBufReader& reader) {
  auto header = ebml::read_element_header(reader);
  if (!header) return fail(std::move(header.error()));
  // The EBML header must be the very first element read; anything else fails with both IDs in hex.
  if (header->id != ids::kEbml) {
    return fail(PgsError::invalid_ebml("expected EBML header (0x" + ebml::hex_id(ids::kEbml) +
                                       "), got 0x" + ebml::hex_id(header->id)));
  }
  std::optional<std::string> doc_type;
  auto walked =
      ebml::walk_children(reader, header->size, [&](const ElementHeader& child) -> Result<Visit> {
        if (child.id != ids::kDocType) return Visit::Skip;
        auto text = ebml::read_string(reader, child.id, child.size);
        if (!text) return fail(std::move(text.error()));
        // A repeated DocType overwrites the earlier one, so the last one read is checked.
        doc_type = std::move(*text);
        return Visit::Consumed;
      });
  if (!walked) return fail(std::move(walked.error()));
  if (!doc_type) return fail(PgsError::invalid_ebml("missing DocType"));
  // The comparison is exact and case-sensitive: "Matroska" is rejected.
  if (*doc_type != "webm" && *doc_type != "matroska") {
    return fail(PgsError::invalid_ebml("unsupported DocType: " + *doc_type));
  }
  return std::move(*doc_type);
}

Result<SegmentLayout> parse_segment(io::SeekBufReader& reader) {
  auto header = ebml::read_element_header(reader);
  if (!header) return fail(std::move(header.error()));
  if (header->id != ids::kSegment) {
    return fail(PgsError::invalid_mkv("expected Segment (0x" + ebml::hex_id(ids::kSegment) +
                                      "), got 0x" + ebml::hex_id(header->id)));
  }
  SegmentLayout layout;
  // data_start is the position just after the Segment's own header, which is the base of every
  // relative position.
  layout.data_start = reader.position();
  layout.end =
      header->size == ebml::kUnknownSize ? ebml::kUnknownSize : layout.data_start + header->size;

  while (reader.position() < layout.end) {
    // Positions are recorded at the element's ID, so start is taken before the header is read.
    const std::uint64_t start = reader.position();
    // The end of the file, or garbage after the last element, ends the scan
    // with what it has found.
    auto element = ebml::read_element_header(reader);
    if (!element) {
      // Only an operating-system read failure propagates; a malformed header just stops the scan.
      if (io::is_read_failure(element.error())) return fail(std::move(element.error()));
      break;
    }
    if (element->id == ids::kSeekHead) {
      if (auto r = parse_seek_head(reader, element->size, layout); !r) {
        return fail(std::move(r.error()));
      }
      continue;
    }
    if (element->id == ids::kCluster) {
      // Scanning stops here, and this position is kept only if no SeekHead entry already named a
      // Cluster.
      record(layout.first_cluster_position, start);
      break;
    }
    if (auto* slot = slot_for(layout, element->id)) record(*slot, start);
    // An element of unknown size cannot be passed over: whatever it is, the
    // scan cannot find the next element.
    if (element->size == ebml::kUnknownSize) break;
    // A skip that fails, for example past the end of a cut file, ends the scan and keeps the
    // layout found so far.
    if (auto r = reader.skip(element->size); !r) break;
  }
  return layout;
}

Result<SegmentInfo> parse_info(io::SeekBufReader& reader, std::uint64_t info_position) {
  if (auto r = reader.seek_to(info_position); !r) return fail(std::move(r.error()));
  auto header = ebml::read_element_header(reader);
  if (!header) return fail(std::move(header.error()));
  if (header->id != ids::kInfo) return fail(PgsError::invalid_mkv("expected Info element"));

  SegmentInfo info;
  auto walked =
      ebml::walk_children(reader, header->size, [&](const ElementHeader& child) -> Result<Visit> {
        if (child.id == ids::kTimestampScale) {
          auto scale = ebml::read_unsigned(reader, child.id, child.size);
          if (!scale) return fail(std::move(scale.error()));
          info.timestamp_scale = *scale;
          return Visit::Consumed;
        }
        // A Duration of any other size is skipped, leaving duration absent.
        if (child.id == ids::kDuration && (child.size == 4 || child.size == 8)) {
          auto duration = read_float(reader, child.size);
          if (!duration) return fail(std::move(duration.error()));
          info.duration = *duration;
          return Visit::Consumed;
        }
        return Visit::Skip;
      });
  if (!walked) return fail(std::move(walked.error()));
  return info;
}

}  // namespace capsift::mkv
