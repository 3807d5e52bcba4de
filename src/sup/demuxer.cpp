#include "sup/demuxer.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "check/sup_walk.hpp"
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
  Result<SupWritten> copy_sup(int out_fd) const {
    auto copied = copy_display_sets(source_, start_ms_, end_ms_, out_fd);
    if (!copied) return fail(std::move(copied.error()));
    return SupWritten{copied->display_sets, copied->segments, std::move(copied->input_error),
                      copied->bytes};
  }
  // The composition segments alone say it all; the rest is sought over.
  Result<void> count(TrackCounts& track) const {
    SupCompositions shown;
    auto sup = count_display_sets(source_, &shown);
    if (!sup) return fail(std::move(sup.error()));
    track.display_sets = sup->total;
    track.forced_display_sets = shown.forced;
    if (shown.first_pts) track.first_ms = static_cast<double>(*shown.first_pts) / 90.0;
    if (shown.last_pts) track.last_ms = static_cast<double>(*shown.last_pts) / 90.0;
    return {};
  }
  Result<lib::FramingWalk> walk_framing() const {
    auto size = source_->size();
    if (!size) return fail(std::move(size.error()));
    auto walk = std::make_shared<check::SupWalk>(
        io::SeekBufReader::with_capacity(io::kLargeBuffer, source_), *size);
    return lib::FramingWalk(
        [walk](std::vector<Finding>& findings) { return walk->next(findings); });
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

Result<lib::Opened> open(lib::Input input, const lib::OpenRequest& request) {
  auto source = input->shared_source();
  SupExtractorState state(std::move(*input));
  return lib::Opened{std::make_unique<SupDemuxer>(std::move(state), std::move(source),
                                                  request.start_ms, request.end_ms),
                     {track_info()},
                     std::nullopt};
}

Result<FileDescription> describe(lib::Input&, const lib::OpenRequest& request) {
  return FileDescription{request.format, std::string(to_string(request.format)), {track_info()}};
}

Result<SupWritten> copy_sup(lib::Demuxer& reading, int out_fd) {
  return static_cast<SupDemuxer&>(reading).copy_sup(out_fd);
}

Result<void> count(lib::Demuxer& reading, TrackCounts& track) {
  return static_cast<SupDemuxer&>(reading).count(track);
}

Result<lib::FramingWalk> walk_framing(lib::Demuxer& reading) {
  return static_cast<SupDemuxer&>(reading).walk_framing();
}

}  // namespace

const lib::DemuxerEntry kSupDemuxer{.probe = &probe,
                                    .open = &open,
                                    .describe = &describe,
                                    .copy_sup = &copy_sup,
                                    .count = &count,
                                    .walk_framing = &walk_framing};

}  // namespace capsift::sup
