/*
 * Registers the Matroska entry in the demuxer table. probe recognises the file by its first four
 * bytes. open and describe both run the full metadata pass and build the same track list from it.
 * open then moves the reader and the metadata into a MatroskaDemuxer and sets its time range and
 * thread count. The two hooks cast the generic demuxer they get to MatroskaDemuxer, so they assume
 * it is one that open created.
 */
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
    // insert reports false for a number already seen, so a second track numbered 5 adds no entry
    // and the first listing describes it.
    if (!seen.insert(track.track_number).second) continue;
    infos.push_back(mkv_track_to_info(track, metadata.frame_counts,
                                      metadata.cued_tracks.contains(track.track_number)));
  }
  return infos;
}

Result<std::optional<ContainerFormat>> probe(lib::ProbeHead head, io::SeekBufReader&) {
  // The first four bytes are read big-endian and compared with the EBML ID; any other value gives
  // an empty optional, not an error.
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
  // An empty request leaves ids empty rather than passing an empty span, so no track selection is
  // given to the demuxer.
  if (!request.tracks.empty()) ids = request.tracks;
  auto reading = std::make_unique<MatroskaDemuxer>(std::move(reader), std::move(*metadata), ids,
                                                   request.strategy, request.storage);
  reading->set_time_range(request.start_ms, request.end_ms);
  reading->set_threads(request.threads);
  return lib::Opened{std::move(reading), std::move(tracks), std::nullopt};
}

Result<FileDescription> describe(lib::Input& input, const lib::OpenRequest& request) {
  auto metadata = prepare_mkv_metadata(*input);
  if (!metadata) return fail(std::move(metadata.error()));
  return FileDescription{request.format, metadata->webm ? "WebM" : "Matroska",
                         track_infos(*metadata)};
}

std::optional<Result<void>> visit_parallel(lib::Demuxer& reading, const TrackViewVisitor& visit) {
  return static_cast<MatroskaDemuxer&>(reading).try_visit_parallel(visit);
}

std::optional<seek::StartSearch> timestamp_probe(lib::Demuxer& reading, double start_ms) {
  return static_cast<MatroskaDemuxer&>(reading).start_search(start_ms);
}

}  // namespace

const lib::DemuxerEntry kMatroskaDemuxer{.probe = &probe,
                                         .open = &open,
                                         .describe = &describe,
                                         .timestamp_probe = &timestamp_probe,
                                         .visit_parallel = &visit_parallel};

}  // namespace capsift::mkv
