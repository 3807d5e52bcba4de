/*
 * Gathers what the transport-stream reader needs before demuxing: the PGS tracks from the PAT and
 * each PMT, languages from the clip information, the file size and a presentation span. The span
 * comes from the clip information when it parses, else from the last time stamp near the end of
 * the file, and then tail_from records where that scan began. The reader is moved for the tail
 * scan and then put back where track discovery left it.
 */
#include "m2ts/metadata.hpp"

#include <algorithm>

#include "m2ts/clpi.hpp"
#include "m2ts/pat.hpp"
#include "m2ts/pmt.hpp"
#include "m2ts/pts_scan.hpp"

namespace capsift::m2ts {

namespace {

// The last time stamp in the final kTailScanSize bytes of the file, or
// nothing when they cannot be read or hold none.
std::optional<std::uint64_t> tail_scan(io::SeekBufReader& reader, PacketFormat format,
                                       std::uint64_t file_size) {
  // A file shorter than the tail window is scanned whole, from offset 0.
  const std::uint64_t from = file_size > kTailScanSize ? file_size - kTailScanSize : 0;
  if (!reader.seek_to(from)) return std::nullopt;
  // The whole window is read in one call; a failed seek or read gives no end time rather than an
  // error.
  auto block = reader.read_bytes(static_cast<std::size_t>(file_size - from));
  if (!block) return std::nullopt;
  return last_pts_in_block(*block, format);
}

}  // namespace

Result<std::vector<M2tsPgsTrack>> discover_pgs_tracks(io::SeekBufReader& reader,
                                                      PacketFormat format,
                                                      LanguageNormalizer normalize) {
  auto programs = find_pat(reader, format);
  if (!programs) return fail(std::move(programs.error()));
  std::vector<M2tsPgsTrack> tracks;
  // Tracks follow PAT order, then PMT order within a program; a failure on any PMT fails the whole
  // discovery.
  for (const PatEntry& program : *programs) {
    auto streams = find_pmt(reader, format, program.pmt_pid, normalize);
    if (!streams) return fail(std::move(streams.error()));
    for (const PmtStream& stream : find_pgs_streams(*streams)) {
      tracks.push_back({stream.pid, stream.language});
    }
  }
  return tracks;
}

Result<M2tsMetadata> prepare_m2ts_metadata(io::SeekBufReader& reader,
                                           const std::optional<std::filesystem::path>& path,
                                           LanguageNormalizer normalize) {
  // For callers that do not know the packet size: it is detected first, and a failed detection is
  // the error returned.
  auto format = detect_packet_format(reader);
  if (!format) return fail(std::move(format.error()));
  return prepare_m2ts_metadata(reader, *format, path, normalize);
}

Result<M2tsMetadata> prepare_m2ts_metadata(io::SeekBufReader& reader, PacketFormat format,
                                           const std::optional<std::filesystem::path>& path,
                                           LanguageNormalizer normalize) {
  auto tracks = discover_pgs_tracks(reader, format, normalize);
  if (!tracks) return fail(std::move(tracks.error()));
  // Discovery alone may find no tracks, but preparing to read fails then.
  if (tracks->empty()) return fail(PgsError::no_pgs_tracks());

  M2tsMetadata meta;
  meta.packet_format = format;
  // The clip information gives both the languages and the time base; it is
  // read once.
  const auto clip_info = path ? load_clip_info(*path) : std::nullopt;
  meta.tracks = std::move(*tracks);
  // Only tracks still without a language from the PMT take one from the clip information.
  if (clip_info) meta.tracks = apply_clip_languages(std::move(meta.tracks), *clip_info, normalize);
  meta.pids.reserve(meta.tracks.size());
  // pids lists the PIDs in the same order as tracks.
  for (const M2tsPgsTrack& track : meta.tracks) meta.pids.push_back(track.pid);

  // The size comes from fstat rather than a seek to the end; the reader is
  // then put back where discovery left it, its buffer emptied.
  const std::uint64_t resume = reader.position();
  auto size = reader.source().size();
  // A size that cannot be read fails the whole preparation.
  if (!size) return fail(std::move(size.error()));
  meta.file_size = *size;

  const auto times = clip_info ? parse_clip_times(*clip_info) : std::nullopt;
  // Clip times take precedence over the tail scan; with them start_pts is set as well and
  // tail_from is left untouched.
  if (times) {
    meta.start_pts = times->start_pts;
    meta.end_pts = times->end_pts;
  } else {
    meta.end_pts = tail_scan(reader, format, meta.file_size);
    // The same window start that tail_scan computed, recorded beside the end time it found.
    meta.tail_from = meta.file_size > kTailScanSize ? meta.file_size - kTailScanSize : 0;
  }
  (void)reader.seek_to(resume);
  return meta;
}

// The track id is the PID; the language and container format are copied, and the other fields keep
// their defaults.
PgsTrackInfo m2ts_track_to_info(const M2tsPgsTrack& track, ContainerFormat format) {
  PgsTrackInfo info;
  info.track_id = track.pid;
  info.language = track.language;
  info.container = format;
  return info;
}

}  // namespace capsift::m2ts
