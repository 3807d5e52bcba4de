#include "lib/detect.hpp"

#include <array>

#include "m2ts/demuxer.hpp"
#include "mkv/demuxer.hpp"
#include "sup/demuxer.hpp"

namespace capsift::lib {
namespace {

// In the order detection asks them.
constexpr std::array<const DemuxerEntry*, 3> kDemuxers = {
    &mkv::kMatroskaDemuxer, &m2ts::kTransportStreamDemuxer, &sup::kSupDemuxer};

}  // namespace

Result<Detected> detect(io::SeekBufReader& reader) {
  if (reader.position() != 0) {
    if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));
  }
  std::array<std::uint8_t, kProbeSize> head;
  if (auto r = reader.read_exact(head); !r) return fail(std::move(r.error()));
  if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));
  for (const DemuxerEntry* entry : kDemuxers) {
    auto format = entry->probe(head, reader);
    if (!format) return fail(std::move(format.error()));
    if (*format) return Detected{**format, entry};
  }
  return fail(PgsError::unknown_format());
}

Result<ContainerFormat> detect_format(io::SeekBufReader& reader) {
  auto detected = detect(reader);
  if (!detected) return fail(std::move(detected.error()));
  return detected->format;
}

}  // namespace capsift::lib
