/*
 * Registers the .sup format in the shared demuxer table. probe recognises a file only by the "PG"
 * magic at its start, and open wraps the input in a SupDemuxer that carries the request's time
 * range. The copy, count, framing-walk and timestamp-probe entries cast the reading back to
 * SupDemuxer and forward to it, so they need a reading made by this entry's open. describe reports
 * the single track without opening a reading.
 */
#include "sup/demuxer.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "pgs/segment_header.hpp"
#include "sup/stream.hpp"

namespace capsift::sup {
namespace {

PgsTrackInfo track_info() {
  PgsTrackInfo info;
  // Track id 0 matches the id that every display set is tagged with when read.
  info.track_id = 0;
  info.container = ContainerFormat::Sup;
  return info;
}

// The reader is not used: the head bytes alone decide.
Result<std::optional<ContainerFormat>> probe(lib::ProbeHead head, io::SeekBufReader&) {
  if (pgs::starts_with_magic(head)) return ContainerFormat::Sup;
  return std::nullopt;
}

Result<lib::Opened> open(lib::Input input, const lib::OpenRequest& request) {
  return lib::Opened{
      std::make_unique<SupDemuxer>(std::move(*input), request.start_ms, request.end_ms),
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

std::optional<seek::StartSearch> timestamp_probe(lib::Demuxer& reading, double start_ms) {
  return static_cast<SupDemuxer&>(reading).start_search(start_ms);
}

}  // namespace

const lib::DemuxerEntry kSupDemuxer{.probe = &probe,
                                    .open = &open,
                                    .describe = &describe,
                                    .timestamp_probe = &timestamp_probe,
                                    .copy_sup = &copy_sup,
                                    .count = &count,
                                    .walk_framing = &walk_framing};

}  // namespace capsift::sup
