#include "lib/open_state.hpp"

#include <algorithm>

#include "sup/stream.hpp"

namespace capsift::lib {

PgsTrackInfo sup_track_info() {
  PgsTrackInfo info;
  info.track_id = 0;
  info.container = ContainerFormat::Sup;
  return info;
}

namespace {

PgsError matroska_unavailable() {
  return PgsError::invalid_mkv("Matroska input is not supported in this build");
}
PgsError transport_stream_unavailable() {
  return PgsError::invalid_ts("transport-stream input is not supported in this build");
}

Result<OpenedState> open_sup(io::SeekBufReader reader, const StateRequest& request) {
  if (request.track_ids && std::ranges::find(*request.track_ids, 0u) == request.track_ids->end()) {
    return OpenedState{};  // the only track is not selected
  }
  return OpenedState{make_state(sup::SupExtractorState(std::move(reader))), {sup_track_info()}};
}

}  // namespace

Result<OpenedState> open_state(io::SeekBufReader reader, const StateRequest& request) {
  switch (request.format) {
    case ContainerFormat::Sup:
      return open_sup(std::move(reader), request);
    case ContainerFormat::Matroska:
      return fail(matroska_unavailable());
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
      return fail(matroska_unavailable());
    case ContainerFormat::M2ts:
    case ContainerFormat::TransportStream:
      return fail(transport_stream_unavailable());
  }
  return fail(PgsError::unknown_format());
}

}  // namespace capsift::lib
