/*
 * Recognises an input's container by asking the demuxer table in a fixed order: path claims first,
 * then byte probes over a reader rewound to offset 0 after its first five bytes are read. The path
 * overload opens the file only when no entry claims the path. describe builds a minimal
 * OpenRequest from the detection and asks the matched entry for its tracks.
 */
#include "lib/detect.hpp"

#include <array>

#include "bluray/demuxer.hpp"
#include "m2ts/demuxer.hpp"
#include "mkv/demuxer.hpp"
#include "sup/demuxer.hpp"

namespace capsift::lib {
namespace {

// In the order detection asks them.
constexpr std::array<const DemuxerEntry*, 4> kDemuxers = {
    &bluray::kTitleDemuxer, &mkv::kMatroskaDemuxer, &m2ts::kTransportStreamDemuxer,
    &sup::kSupDemuxer};

}  // namespace

Result<Detected> detect(io::SeekBufReader& reader) {
  if (reader.position() != 0) {
    if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));
  }
  std::array<std::uint8_t, kProbeSize> head;
  if (auto r = reader.read_exact(head); !r) return fail(std::move(r.error()));
  // Rewound after the head so that each probe starts reading from offset 0.
  if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));
  for (const DemuxerEntry* entry : kDemuxers) {
    if (entry->probe == nullptr) continue;
    auto format = entry->probe(head, reader);
    if (!format) return fail(std::move(format.error()));
    // The first entry whose probe reports a format wins; a probe error stops the walk.
    if (*format) return Detected{**format, entry};
  }
  return fail(PgsError::unknown_format());
}

Result<Detected> detect(const std::filesystem::path& path, std::size_t capacity, Input& input) {
  for (const DemuxerEntry* entry : kDemuxers) {
    if (entry->claim == nullptr) continue;
    if (const auto format = entry->claim(path)) return Detected{*format, entry};
  }
  auto reader = io::SeekBufReader::open(path, capacity);
  if (!reader) return fail(std::move(reader.error()));
  input.emplace(std::move(*reader));
  return detect(*input);
}

Result<FileDescription> describe(const std::filesystem::path& path,
                                 std::optional<unsigned> playlist) {
  Input input;
  auto detected = detect(path, io::kSmallBuffer, input);
  if (!detected) return fail(std::move(detected.error()));
  OpenRequest request;
  request.path = path;
  request.format = detected->format;
  request.playlist = playlist;
  return detected->demuxer->describe(input, request);
}

}  // namespace capsift::lib
