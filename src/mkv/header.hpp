// The front of a Matroska or WebM file: the EBML header, the map of the
// Segment's top-level elements, and the Segment's timing.
//
// A Matroska file is an EBML header (whose DocType says "matroska" or
// "webm") followed by one Segment. The Segment's top-level elements are
// Info, Tracks, Cues, Tags, Clusters and a SeekHead index that names where
// the others lie. parse_segment builds the map without reading the bulk of
// the file: it honours the SeekHead, looks at the other elements before the
// first Cluster only as far as their headers, and stops at the first
// Cluster.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capsift/error.hpp"
#include "io/reader.hpp"

namespace capsift::mkv {

// Where the Segment's top-level elements lie, as absolute file offsets of
// each element's ID.
struct SegmentLayout {
  std::optional<std::uint64_t> tracks_position;
  std::optional<std::uint64_t> cues_position;
  std::optional<std::uint64_t> info_position;
  std::optional<std::uint64_t> tags_position;
  std::optional<std::uint64_t> first_cluster_position;
  // Offset of the Segment's first data byte; SeekPosition and
  // CueClusterPosition values are relative to it.
  std::uint64_t data_start = 0;
  // data_start + the Segment's size, or ebml::kUnknownSize.
  std::uint64_t end = 0;

  friend bool operator==(const SegmentLayout&, const SegmentLayout&) = default;
};

struct SegmentInfo {
  std::optional<double> duration;             // in Matroska ticks
  std::uint64_t timestamp_scale = 1'000'000;  // nanoseconds per tick
};

// Reads the EBML header at the reader's position and returns its DocType,
// which must be exactly "matroska" or "webm" (InvalidEbml otherwise).
Result<std::string> parse_ebml_header(io::SeekBufReader& reader);

// Reads the Segment header at the reader's position and scans its
// top-level elements up to the first Cluster. Positions from the SeekHead
// and from elements met directly are recorded first-come: a position once
// found is never replaced. An unreadable top-level header ends the scan
// quietly with what was found; an error inside the SeekHead fails it.
Result<SegmentLayout> parse_segment(io::SeekBufReader& reader);

// Reads the Info element at `info_position`: TimestampScale (1 000 000 when
// absent) and a Duration stored as a 4- or 8-byte float.
Result<SegmentInfo> parse_info(io::SeekBufReader& reader, std::uint64_t info_position);

}  // namespace capsift::mkv
