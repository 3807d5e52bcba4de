#include "sup/demuxer.hpp"

#include <utility>

#include "sup/stream.hpp"

namespace capsift::sup {
namespace {

PgsTrackInfo track_info() {
  PgsTrackInfo info;
  info.track_id = 0;
  info.container = ContainerFormat::Sup;
  return info;
}

class SupDemuxer final : public lib::Demuxer {
 public:
  SupDemuxer(SupExtractorState state, std::filesystem::path path)
      : state_(std::move(state)), path_(std::move(path)) {}

  std::optional<Result<TrackDisplaySet>> next_display_set() override {
    return state_.next_display_set();
  }
  std::uint64_t bytes_read() const override { return state_.bytes_read(); }
  Result<std::unique_ptr<Demuxer>> reread(std::uint32_t,
                                          std::optional<double> from_ms) const override {
    auto reader = io::SeekBufReader::open(path_, io::kSmallBuffer);
    if (!reader) return fail(std::move(reader.error()));
    SupExtractorState again(std::move(*reader));
    again.set_time_range(from_ms, std::nullopt);
    return std::make_unique<SupDemuxer>(std::move(again), path_);
  }

 private:
  SupExtractorState state_;
  std::filesystem::path path_;
};

Result<std::optional<ContainerFormat>> probe(lib::ProbeHead head, io::SeekBufReader&) {
  if (head[0] == 0x50 && head[1] == 0x47) return ContainerFormat::Sup;
  return std::nullopt;
}

Result<lib::Opened> open(io::SeekBufReader reader, const lib::OpenRequest& request) {
  SupExtractorState state(std::move(reader));
  state.set_time_range(request.start_ms, request.end_ms);
  return lib::Opened{std::make_unique<SupDemuxer>(std::move(state), request.path), {track_info()}};
}

Result<std::vector<PgsTrackInfo>> describe(io::SeekBufReader&, const std::filesystem::path&,
                                           ContainerFormat) {
  return std::vector<PgsTrackInfo>{track_info()};
}

}  // namespace

const lib::DemuxerEntry kSupDemuxer{&probe, &open, &describe};

}  // namespace capsift::sup
