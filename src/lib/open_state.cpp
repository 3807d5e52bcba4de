/*
 * Builds a container's reading state and track list, or the track list alone, by switching on the
 * detected format. A .sup file has one fixed track with id 0; Matroska gets a metadata pass over
 * the detection reader; transport streams are opened again with a larger reader for their metadata
 * pass. When track ids are given, the open_ functions pass them on so the state and the returned
 * tracks cover only those; describe_tracks takes no selection and builds no state.
 */
#include "lib/open_state.hpp"

#include <algorithm>

#include "io/reader.hpp"
#include "lang.hpp"
#include "lib/detect.hpp"
#include "m2ts/clpi.hpp"
#include "m2ts/metadata.hpp"
#include "m2ts/stream.hpp"
#include "mkv/metadata.hpp"
#include "mkv/stream.hpp"
#include "sup/stream.hpp"

namespace capsift::lib {

PgsTrackInfo sup_track_info() {
  PgsTrackInfo info;
  info.track_id = 0;
  info.container = ContainerFormat::Sup;
  return info;
}

namespace {

Result<OpenedState> open_sup(io::SeekBufReader reader, const StateRequest& request) {
  // A selection without id 0 leaves nothing to read: the state stays null and the track list
  // empty.
  if (request.track_ids && std::ranges::find(*request.track_ids, 0u) == request.track_ids->end()) {
    return OpenedState{};  // the only track is not selected
  }
  return OpenedState{make_state(sup::SupExtractorState(std::move(reader))), {sup_track_info()}};
}

// Transport streams are read in large blocks, so the file is opened again
// with a reader of that size; the detection reader is dropped.
Result<OpenedState> open_transport_stream(const StateRequest& request) {
  auto reader = io::SeekBufReader::open(request.path, io::kLargeBuffer);
  if (!reader) return fail(std::move(reader.error()));
  // The new reader is run through detect_format again before the metadata pass reads from it.
  if (auto detected = detect_format(*reader); !detected) return fail(std::move(detected.error()));
  auto meta = m2ts::prepare_m2ts_metadata(*reader, request.path, &normalize_language);
  if (!meta) return fail(std::move(meta.error()));
  std::vector<PgsTrackInfo> tracks;
  for (const m2ts::M2tsPgsTrack& track : meta->tracks) {
    // Only PGS tracks whose PID is among the asked-for ids are described; the state is given the
    // same ids.
    if (request.track_ids &&
        std::ranges::find(*request.track_ids, track.pid) == request.track_ids->end()) {
      continue;
    }
    tracks.push_back(m2ts::m2ts_track_to_info(track, request.format));
  }
  // Left absent when no selection was made, meaning every track.
  std::optional<std::span<const std::uint32_t>> ids;
  if (request.track_ids) ids = *request.track_ids;
  return OpenedState{make_state(m2ts::M2tsExtractorState(std::move(*meta), std::move(*reader),
                                                         request.format, ids)),
                     std::move(tracks)};
}

// The tracks alone: the packet probe, PAT and PMTs, and the clip
// information's languages; no metadata pass, and no PGS track is no error.
Result<std::vector<PgsTrackInfo>> describe_transport_stream(io::SeekBufReader& reader,
                                                            const std::filesystem::path& path,
                                                            ContainerFormat format) {
  // No metadata pass: only packet framing and PAT/PMT discovery run, then the clip-information
  // fallback fills what it can from files beside `path`.
  auto packets = m2ts::detect_packet_format(reader);
  if (!packets) return fail(std::move(packets.error()));
  auto found = m2ts::discover_pgs_tracks(reader, *packets, &normalize_language);
  if (!found) return fail(std::move(found.error()));
  std::vector<PgsTrackInfo> tracks;
  for (const auto& track :
       m2ts::apply_clpi_fallback(std::move(*found), path, &normalize_language)) {
    tracks.push_back(m2ts::m2ts_track_to_info(track, format));
  }
  return tracks;
}

Result<OpenedState> open_matroska(io::SeekBufReader reader, const StateRequest& request) {
  auto metadata = mkv::prepare_mkv_metadata(reader);
  if (!metadata) return fail(std::move(metadata.error()));
  std::optional<std::span<const std::uint32_t>> ids;
  if (request.track_ids) ids = *request.track_ids;
  mkv::MkvExtractorState state(std::move(reader), request.path, std::move(*metadata), ids,
                               request.strategy);
  // Taken before `state` is moved into make_state below.
  auto tracks = state.selected_track_infos();
  return OpenedState{make_state(std::move(state)), std::move(tracks)};
}

Result<std::vector<PgsTrackInfo>> describe_matroska(io::SeekBufReader& reader) {
  auto metadata = mkv::prepare_mkv_metadata(reader);
  if (!metadata) return fail(std::move(metadata.error()));
  std::vector<PgsTrackInfo> tracks;
  for (const mkv::MkvPgsTrack& track : metadata->tracks) {
    // Each track is marked by whether cued_tracks lists its track number, with the metadata's
    // frame_counts passed along.
    tracks.push_back(mkv::mkv_track_to_info(track, metadata->frame_counts,
                                            metadata->cued_tracks.contains(track.track_number)));
  }
  return tracks;
}

}  // namespace

Result<OpenedState> open_state(io::SeekBufReader reader, const StateRequest& request) {
  switch (request.format) {
    case ContainerFormat::Sup:
      return open_sup(std::move(reader), request);
    case ContainerFormat::Matroska:
      return open_matroska(std::move(reader), request);
    case ContainerFormat::M2ts:
    case ContainerFormat::TransportStream:
      return open_transport_stream(request);
  }
  // Reached only for a format value outside the enumerators handled above.
  return fail(PgsError::unknown_format());
}

Result<std::vector<PgsTrackInfo>> describe_tracks(io::SeekBufReader reader,
                                                  const std::filesystem::path& path,
                                                  ContainerFormat format) {
  switch (format) {
    case ContainerFormat::Sup:
      // No reading is needed: a .sup file is described by its one fixed track.
      return std::vector<PgsTrackInfo>{sup_track_info()};
    case ContainerFormat::Matroska:
      return describe_matroska(reader);
    case ContainerFormat::M2ts:
    case ContainerFormat::TransportStream:
      return describe_transport_stream(reader, path, format);
  }
  return fail(PgsError::unknown_format());
}

}  // namespace capsift::lib
