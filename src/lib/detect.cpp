#include "lib/detect.hpp"

#include <array>

namespace capsift::lib {
namespace {

constexpr std::size_t kProbeBytes = 1152;  // six 192-byte packets
constexpr std::size_t kSyncCount = 5;

bool sync_pattern(std::span<const std::uint8_t> bytes, std::size_t first, std::size_t stride) {
  for (std::size_t k = 0; k < kSyncCount; ++k) {
    if (bytes[first + k * stride] != 0x47) return false;
  }
  return true;
}

}  // namespace

Result<ContainerFormat> probe_packet_format(io::SeekBufReader& reader) {
  if (reader.position() != 0) {
    if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));
  }
  std::array<std::uint8_t, kProbeBytes> bytes;
  if (auto r = reader.read_exact(bytes); !r) return fail(std::move(r.error()));
  if (sync_pattern(bytes, 4, 192)) return ContainerFormat::M2ts;
  if (sync_pattern(bytes, 0, 188)) return ContainerFormat::TransportStream;
  return fail(PgsError::invalid_ts("no valid TS sync pattern found"));
}

Result<ContainerFormat> detect_format(io::SeekBufReader& reader) {
  if (reader.position() != 0) {
    if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));
  }
  std::array<std::uint8_t, 5> magic;
  if (auto r = reader.read_exact(magic); !r) return fail(std::move(r.error()));
  if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));

  if (magic[0] == 0x1A && magic[1] == 0x45 && magic[2] == 0xDF && magic[3] == 0xA3) {
    return ContainerFormat::Matroska;
  }
  if (magic[0] == 0x47 || magic[4] == 0x47) {
    auto probed = probe_packet_format(reader);
    if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));
    if (probed) return *probed;
  }
  if (magic[0] == 0x50 && magic[1] == 0x47) return ContainerFormat::Sup;
  return fail(PgsError::unknown_format());
}

}  // namespace capsift::lib
