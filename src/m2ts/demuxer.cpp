#include "m2ts/demuxer.hpp"

#include <utility>

#include "capsift/language.hpp"
#include "m2ts/clpi.hpp"
#include "m2ts/metadata.hpp"
#include "m2ts/stream.hpp"

namespace capsift::m2ts {
namespace {

PacketFormat packet_format(ContainerFormat format) {
  return format == ContainerFormat::M2ts ? PacketFormat::M2ts : PacketFormat::Ts;
}

std::vector<PgsTrackInfo> track_infos(const std::vector<M2tsPgsTrack>& tracks,
                                      ContainerFormat format) {
  std::vector<PgsTrackInfo> infos;
  infos.reserve(tracks.size());
  for (const M2tsPgsTrack& track : tracks) infos.push_back(m2ts_track_to_info(track, format));
  return infos;
}

class TransportStreamDemuxer final : public lib::Demuxer {
 public:
  // `body` is where the metadata pass left the reader: the stream is read
  // from there.
  TransportStreamDemuxer(M2tsExtractorState state, M2tsMetadata metadata,
                         std::shared_ptr<const ByteSource> source, ContainerFormat format,
                         std::uint64_t body, bool clip_times)
      : state_(std::move(state)),
        metadata_(std::move(metadata)),
        source_(std::move(source)),
        format_(format),
        body_(body),
        clip_times_(clip_times) {}

  std::optional<Result<TrackDisplaySet>> next_display_set() override {
    return state_.next_display_set();
  }
  std::uint64_t bytes_read() const override { return state_.bytes_read(); }
  Result<std::unique_ptr<Demuxer>> reread(std::uint32_t track_id,
                                          std::optional<double> from_ms) const override {
    auto source = source_->reopen();
    if (!source) return fail(std::move(source.error()));
    auto reader = io::SeekBufReader::with_capacity(io::kLargeBuffer, std::move(*source));
    if (auto r = reader.seek_to(body_); !r) return fail(std::move(r.error()));
    reader.source().advise(ByteSource::Advice::Sequential);
    const std::uint32_t ids[] = {track_id};
    // A look back reads a little before a start time: one thread, block by
    // block, never a round ahead.
    // Its display sets were noted, if need be, by the first reading.
    M2tsExtractorState again(metadata_, std::move(reader), format_, ids, ScanPlan{.ranges = 1},
                             ReadingTimes{clip_times_, nullptr});
    again.set_time_range(from_ms, std::nullopt);
    return std::make_unique<TransportStreamDemuxer>(std::move(again), metadata_, source_, format_,
                                                    body_, clip_times_);
  }

 private:
  M2tsExtractorState state_;
  M2tsMetadata metadata_;
  std::shared_ptr<const ByteSource> source_;
  ContainerFormat format_;
  std::uint64_t body_;
  bool clip_times_;
};

// A sync byte where a TS (offset 0) or M2TS (offset 4) packet would have
// one, confirmed by the packet grid; a failed probe only means "not a
// transport stream".
Result<std::optional<ContainerFormat>> probe(lib::ProbeHead head, io::SeekBufReader& reader) {
  if (head[0] != kSyncByte && head[4] != kSyncByte) return std::nullopt;
  auto probed = detect_packet_format(reader);
  if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));
  if (!probed) return std::nullopt;
  return container_format(*probed);
}

Result<lib::Opened> open(lib::Input input, const lib::OpenRequest& request) {
  io::SeekBufReader& reader = *input;
  // Transport streams are read in large blocks.
  reader.reserve(io::kLargeBuffer);
  auto meta = prepare_m2ts_metadata(reader, packet_format(request.format), request.path,
                                    &normalize_language);
  if (!meta) return fail(std::move(meta.error()));
  auto tracks = track_infos(meta->tracks, request.format);
  const std::uint64_t body = reader.position();
  // From here the packets are read front to back: a longer read-ahead keeps
  // the disk streaming.
  reader.source().advise(ByteSource::Advice::Sequential);
  std::optional<std::span<const std::uint32_t>> ids;
  if (!request.tracks.empty()) ids = request.tracks;
  std::function<void(const std::string&)> note;
  if (request.note) {
    // A caller's source has no name to say.
    note = [path = request.path.string(), to = request.note](const std::string& text) {
      to(path.empty() ? text : path + ": " + text);
    };
  }
  auto source = reader.shared_source();
  M2tsExtractorState state(*meta, std::move(reader), request.format, ids,
                           ScanPlan{.threads = request.threads},
                           ReadingTimes{request.clip_times, std::move(note)});
  state.set_time_range(request.start_ms, request.end_ms);
  return lib::Opened{std::make_unique<TransportStreamDemuxer>(std::move(state), std::move(*meta),
                                                              std::move(source), request.format,
                                                              body, request.clip_times),
                     std::move(tracks), std::nullopt};
}

// The tracks alone: the PAT and PMTs, and the clip information's
// languages; no metadata pass, and no PGS track is no error.
Result<FileDescription> describe(lib::Input& input, const lib::OpenRequest& request) {
  const ContainerFormat format = request.format;
  auto found = discover_pgs_tracks(*input, packet_format(format), &normalize_language);
  if (!found) return fail(std::move(found.error()));
  return FileDescription{
      format, std::string(to_string(format)),
      track_infos(apply_clpi_fallback(std::move(*found), request.path, &normalize_language),
                  format)};
}

}  // namespace

const lib::DemuxerEntry kTransportStreamDemuxer{
    .probe = &probe, .open = &open, .describe = &describe};

}  // namespace capsift::m2ts
