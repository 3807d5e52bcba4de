#include "lib/detect.hpp"

#include <array>

#include "m2ts/ts_packet.hpp"

namespace capsift::lib {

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
  if (magic[0] == m2ts::kSyncByte || magic[4] == m2ts::kSyncByte) {
    auto probed = m2ts::detect_packet_format(reader);
    if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));
    if (probed) return m2ts::container_format(*probed);
  }
  if (magic[0] == 0x50 && magic[1] == 0x47) return ContainerFormat::Sup;
  return fail(PgsError::unknown_format());
}

}  // namespace capsift::lib
