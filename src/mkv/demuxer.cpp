#include "mkv/demuxer.hpp"

#include <unordered_set>
#include <utility>

#include "bytes/endian.hpp"
#include "ebml/ids.hpp"
#include "mkv/metadata.hpp"
#include "mkv/stream.hpp"

namespace capsift::mkv {
namespace {

// Every PGS track of the file, in track order; a number listed twice is
// described by its first listing.
std::vector<PgsTrackInfo> track_infos(const MkvMetadata& metadata) {
  std::vector<PgsTrackInfo> infos;
  std::unordered_set<std::uint64_t> seen;
  for (const MkvPgsTrack& track : metadata.tracks) {
    if (!seen.insert(track.track_number).second) continue;
    infos.push_back(mkv_track_to_info(track, metadata.frame_counts,
                                      metadata.cued_tracks.contains(track.track_number)));
  }
  return infos;
}

class MatroskaDemuxer final : public lib::Demuxer {
 public:
  MatroskaDemuxer(MkvExtractorState state, std::shared_ptr<const ByteSource> source,
                  MkvStrategy strategy, Storage storage)
      : state_(std::move(state)),
        source_(std::move(source)),
        strategy_(strategy),
        storage_(storage) {}

  std::optional<Result<TrackDisplaySet>> next_display_set() override {
    return state_.next_display_set();
  }
  std::uint64_t bytes_read() const override { return state_.bytes_read(); }
  std::optional<double> duration_ms() const override {
    const MkvMetadata& meta = state_.metadata();
    if (!meta.duration) return std::nullopt;
    return *meta.duration * static_cast<double>(meta.timestamp_scale) / 1e6;
  }
  std::optional<Result<void>> visit_parallel(const TrackViewVisitor& visit) {
    return state_.try_visit_parallel(visit);
  }
  Result<std::unique_ptr<Demuxer>> reread(std::uint32_t track_id,
                                          std::optional<double> from_ms) const override {
    auto source = source_->reopen();
    if (!source) return fail(std::move(source.error()));
    auto reader = io::SeekBufReader::with_capacity(io::kSmallBuffer, std::move(*source));
    const std::uint32_t ids[] = {track_id};
    MkvExtractorState again(std::move(reader), state_.metadata(), ids, strategy_, storage_);
    again.set_time_range(from_ms, std::nullopt);
    return std::make_unique<MatroskaDemuxer>(std::move(again), source_, strategy_, storage_);
  }

 private:
  MkvExtractorState state_;
  std::shared_ptr<const ByteSource> source_;
  MkvStrategy strategy_;
  Storage storage_;
};

Result<std::optional<ContainerFormat>> probe(lib::ProbeHead head, io::SeekBufReader&) {
  if (bytes::load_be32(head) == ebml::id::kEbml) {
    return ContainerFormat::Matroska;
  }
  return std::nullopt;
}

Result<lib::Opened> open(lib::Input input, const lib::OpenRequest& request) {
  io::SeekBufReader& reader = *input;
  auto metadata = prepare_mkv_metadata(reader);
  if (!metadata) return fail(std::move(metadata.error()));
  auto tracks = track_infos(*metadata);
  std::optional<std::span<const std::uint32_t>> ids;
  if (!request.tracks.empty()) ids = request.tracks;
  auto source = reader.shared_source();
  MkvExtractorState state(std::move(reader), std::move(*metadata), ids, request.strategy,
                          request.storage);
  state.set_time_range(request.start_ms, request.end_ms);
  state.set_threads(request.threads);
  return lib::Opened{std::make_unique<MatroskaDemuxer>(std::move(state), std::move(source),
                                                       request.strategy, request.storage),
                     std::move(tracks), std::nullopt};
}

Result<FileDescription> describe(lib::Input& input, const lib::OpenRequest& request) {
  auto metadata = prepare_mkv_metadata(*input);
  if (!metadata) return fail(std::move(metadata.error()));
  return FileDescription{request.format, metadata->webm ? "WebM" : "Matroska",
                         track_infos(*metadata)};
}

std::optional<Result<void>> visit_parallel(lib::Demuxer& reading, const TrackViewVisitor& visit) {
  return static_cast<MatroskaDemuxer&>(reading).visit_parallel(visit);
}

}  // namespace

const lib::DemuxerEntry kMatroskaDemuxer{
    .probe = &probe, .open = &open, .describe = &describe, .visit_parallel = &visit_parallel};

}  // namespace capsift::mkv
