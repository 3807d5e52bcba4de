/*
 * Runs the metadata pass in a fixed order: EBML header and Segment scan from offset 0, then
 * Tracks, then Info, Cues and Tags at the positions the scan found. Info and Cues are first
 * checked with lies_within_file, and an element cut off by the end of the file is treated as
 * absent. The Tracks' numbers filter the Cues into cue_points and cued_tracks, and their TrackUIDs
 * pick the Tags frame counts. mkv_track_to_info turns one track and these results into the public
 * description.
 */
#include "mkv/metadata.hpp"

#include <algorithm>

#include "ebml/element.hpp"

namespace capsift::mkv {

namespace {

// Whether the element at `position` lies wholly within the file. An index
// that does not (a download or copy cut off before the Cues or Tags that
// mkvmerge writes last) is treated as missing: the Clusters that are there
// are read instead.
Result<bool> lies_within_file(io::SeekBufReader& reader, std::uint64_t position) {
  auto file_size = reader.source().size();
  if (!file_size) return fail(std::move(file_size.error()));
  // An offset at or past the end needs no read: with a 1000-byte file, offset 1000 gives false.
  if (position >= *file_size) return false;
  if (auto r = reader.seek_to(position); !r) return fail(std::move(r.error()));
  auto header = ebml::read_element_header(reader);
  if (!header) {
    if (io::is_read_failure(header.error())) return fail(std::move(header.error()));
    return reader.position() >= *file_size;
  }
  // Unknown size counts as within. Otherwise the size must fit in the bytes left after the header:
  // in a 10000-byte file, a header ending at 9000 with size 1200 gives false.
  return header->size == ebml::kUnknownSize || header->size <= *file_size - reader.position();
}

}  // namespace

Result<MkvMetadata> prepare_mkv_metadata(io::SeekBufReader& reader) {
  // Seeking only when needed leaves a reader already at offset 0 untouched.
  if (reader.position() != 0) {
    if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));
  }
  auto doc_type = parse_ebml_header(reader);
  if (!doc_type) return fail(std::move(doc_type.error()));
  auto segment = parse_segment(reader);
  if (!segment) return fail(std::move(segment.error()));
  if (!segment->tracks_position) return fail(PgsError::invalid_mkv("Tracks element not found"));

  MkvMetadata meta;
  meta.webm = *doc_type == "webm";
  meta.segment = *segment;
  auto tracks = parse_tracks(reader, *segment->tracks_position);
  if (!tracks) return fail(std::move(tracks.error()));
  if (tracks->empty()) return fail(PgsError::no_pgs_tracks());
  meta.tracks = std::move(*tracks);
  for (const MkvPgsTrack& track : meta.tracks) {
    meta.track_numbers.push_back(track.track_number);
    // insert_or_assign lets a track number listed twice keep its later listing's compression,
    // unlike track_infos, which keeps the first listing.
    if (track.compression)
      meta.compression.insert_or_assign(track.track_number, *track.compression);
  }

  // Without Info, duration stays absent and timestamp_scale keeps 1 000 000.
  auto info_present = segment->info_position ? lies_within_file(reader, *segment->info_position)
                                             : Result<bool>(false);
  if (!info_present) return fail(std::move(info_present.error()));
  if (*info_present) {
    auto info = parse_info(reader, *segment->info_position);
    if (!info) return fail(std::move(info.error()));
    meta.duration = info->duration;
    meta.timestamp_scale = info->timestamp_scale;
  }

  auto cues_present = segment->cues_position ? lies_within_file(reader, *segment->cues_position)
                                             : Result<bool>(false);
  if (!cues_present) return fail(std::move(cues_present.error()));
  if (*cues_present) {
    // Cue entries are filtered to the PGS track numbers; data_start converts their relative
    // Cluster positions.
    auto cues = parse_cues_for_tracks(reader, *segment->cues_position, segment->data_start,
                                      meta.track_numbers);
    if (!cues) return fail(std::move(cues.error()));
    for (const PgsCuePoint& p : *cues) meta.cued_tracks.insert(p.track_number);
    // An empty result leaves cue_points absent, so parallel_plan finds no index to use.
    if (!cues->empty()) meta.cue_points = std::move(*cues);
  }

  std::vector<std::uint64_t> uids;
  for (const MkvPgsTrack& track : meta.tracks) {
    if (track.track_uid) uids.push_back(*track.track_uid);
  }
  // Tags are not checked with lies_within_file, and they are not read at all when no track has a
  // TrackUID.
  if (segment->tags_position && !uids.empty()) {
    // Damaged tags cost only the announced counts, never the file; a disk
    // that fails to read them fails the command.
    auto counts = parse_tags_frame_counts(reader, *segment->tags_position, uids);
    if (counts) {
      meta.frame_counts = std::move(*counts);
    } else if (io::is_read_failure(counts.error())) {
      return fail(std::move(counts.error()));
    }
  }
  return meta;
}

PgsTrackInfo mkv_track_to_info(const MkvPgsTrack& track, const FrameCounts& frame_counts,
                               const std::optional<std::vector<PgsCuePoint>>& cue_points) {
  return mkv_track_to_info(
      track, frame_counts,
      cue_points && std::ranges::any_of(*cue_points, [&](const PgsCuePoint& p) {
        return p.track_number == track.track_number;
      }));
}

PgsTrackInfo mkv_track_to_info(const MkvPgsTrack& track, const FrameCounts& frame_counts,
                               bool has_cues) {
  PgsTrackInfo info;
  // Only the low 32 bits are kept: track number 2^32 + 3 becomes track_id 3.
  info.track_id = static_cast<std::uint32_t>(track.track_number);
  info.language = track.language;
  info.name = track.name;
  if (track.track_uid) {
    // A track without a TrackUID, or whose UID has no count, keeps display_set_count at its
    // default.
    if (auto it = frame_counts.find(*track.track_uid); it != frame_counts.end()) {
      info.display_set_count = it->second;
    }
  }
  info.is_default = track.flag_default;
  info.is_forced = track.flag_forced;
  info.has_cues = has_cues;
  info.container = ContainerFormat::Matroska;
  return info;
}

}  // namespace capsift::mkv
