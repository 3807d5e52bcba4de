#include "lib/open_state.hpp"

#include <algorithm>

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

PgsError transport_stream_unavailable() {
  return PgsError::invalid_ts("transport-stream input is not supported in this build");
}

Result<OpenedState> open_sup(io::SeekBufReader reader, const StateRequest& request) {
  if (request.track_ids && std::ranges::find(*request.track_ids, 0u) == request.track_ids->end()) {
    return OpenedState{};  // the only track is not selected
  }
  return OpenedState{make_state(sup::SupExtractorState(std::move(reader))), {sup_track_info()}};
}

Result<OpenedState> open_matroska(io::SeekBufReader reader, const StateRequest& request) {
  auto metadata = mkv::prepare_mkv_metadata(reader);
  if (!metadata) return fail(std::move(metadata.error()));
  std::optional<std::span<const std::uint32_t>> ids;
  if (request.track_ids) ids = *request.track_ids;
  mkv::MkvExtractorState state(std::move(reader), request.path, std::move(*metadata), ids,
                               request.strategy);
  auto tracks = state.selected_track_infos();
  return OpenedState{make_state(std::move(state)), std::move(tracks)};
}

Result<std::vector<PgsTrackInfo>> describe_matroska(io::SeekBufReader& reader) {
  auto metadata = mkv::prepare_mkv_metadata(reader);
  if (!metadata) return fail(std::move(metadata.error()));
  std::vector<PgsTrackInfo> tracks;
  for (const mkv::MkvPgsTrack& track : metadata->tracks) {
    tracks.push_back(mkv::mkv_track_to_info(track, metadata->frame_counts, metadata->cue_points));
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
      return fail(transport_stream_unavailable());
  }
  return fail(PgsError::unknown_format());
}

Result<std::vector<PgsTrackInfo>> describe_tracks(io::SeekBufReader reader,
                                                  const std::filesystem::path& /*path*/,
                                                  ContainerFormat format) {
  (void)reader;
  switch (format) {
    case ContainerFormat::Sup:
      return std::vector<PgsTrackInfo>{sup_track_info()};
    case ContainerFormat::Matroska:
      return describe_matroska(reader);
    case ContainerFormat::M2ts:
    case ContainerFormat::TransportStream:
      return fail(transport_stream_unavailable());
  }
  return fail(PgsError::unknown_format());
}

}  // namespace capsift::lib
