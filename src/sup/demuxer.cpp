#include "sup/demuxer.hpp"

#include <utility>

#include "pgs/segment_header.hpp"
#include "sup/copy.hpp"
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
  SupDemuxer(SupExtractorState state, std::shared_ptr<const ByteSource> source,
             std::optional<double> start_ms, std::optional<double> end_ms)
      : state_(std::move(state)),
        source_(std::move(source)),
        start_ms_(start_ms),
        end_ms_(end_ms) {}

  std::optional<Result<TrackDisplaySet>> next_display_set() override {
    // The seek to the start waits for the first read, so that a byte-range
    // copy (which finds its own start) does not pay for it.
    if (!started_) {
      started_ = true;
      state_.set_time_range(start_ms_, end_ms_);
    }
    return state_.next_display_set();
  }
  std::uint64_t bytes_read() const override { return state_.bytes_read(); }
  Result<std::unique_ptr<Demuxer>> reread(std::uint32_t,
                                          std::optional<double> from_ms) const override {
    auto source = source_->reopen();
    if (!source) return fail(std::move(source.error()));
    SupExtractorState again(io::SeekBufReader::with_capacity(io::kSmallBuffer, std::move(*source)));
    return std::make_unique<SupDemuxer>(std::move(again), source_, from_ms, std::nullopt);
  }
  // The display sets a .sup reader yields are contiguous byte ranges of the
  // file, and writing them back reproduces those bytes exactly.
  std::optional<Result<SupWritten>> copy_as_sup(int out_fd) override {
    auto copied = copy_display_sets(source_, start_ms_, end_ms_, out_fd);
    if (!copied) return fail(std::move(copied.error()));
    return SupWritten{copied->display_sets, copied->segments, std::move(copied->input_error),
                      copied->bytes};
  }

 private:
  SupExtractorState state_;
  std::shared_ptr<const ByteSource> source_;
  std::optional<double> start_ms_;
  std::optional<double> end_ms_;
  bool started_ = false;
};

Result<std::optional<ContainerFormat>> probe(lib::ProbeHead head, io::SeekBufReader&) {
  if (pgs::starts_with_magic(head)) return ContainerFormat::Sup;
  return std::nullopt;
}

Result<lib::Opened> open(io::SeekBufReader reader, const lib::OpenRequest& request) {
  auto source = reader.shared_source();
  SupExtractorState state(std::move(reader));
  return lib::Opened{std::make_unique<SupDemuxer>(std::move(state), std::move(source),
                                                  request.start_ms, request.end_ms),
                     {track_info()}};
}

Result<FileDescription> describe(io::SeekBufReader&, const std::filesystem::path&,
                                 ContainerFormat format) {
  return FileDescription{format, std::string(to_string(format)), {track_info()}};
}

}  // namespace

const lib::DemuxerEntry kSupDemuxer{&probe, &open, &describe};

}  // namespace capsift::sup
