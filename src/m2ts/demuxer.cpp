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
  auto reading = std::make_unique<TransportStreamDemuxer>(
      std::move(*meta), std::move(reader), request.format, ids,
      ScanPlan{.threads = request.threads}, ReadingTimes{request.clip_times, std::move(note)});
  reading->set_end(request.end_ms);
  return lib::Opened{std::move(reading), std::move(tracks), std::nullopt};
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

std::optional<seek::StartSearch> timestamp_probe(lib::Demuxer& reading, double start_ms) {
  return static_cast<TransportStreamDemuxer&>(reading).start_search(start_ms);
}

}  // namespace

const lib::DemuxerEntry kTransportStreamDemuxer{
    .probe = &probe, .open = &open, .describe = &describe, .timestamp_probe = &timestamp_probe};

}  // namespace capsift::m2ts
