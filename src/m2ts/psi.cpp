/*
 * Locates the first section start on a PID by reading packets in order from the file's start. The
 * returned span points into the caller's packet buffer, so it is valid only while that buffer is
 * neither destroyed nor reused.
 */
#include "m2ts/psi.hpp"

namespace capsift::m2ts {

Result<std::optional<std::span<const std::uint8_t>>> find_section_start(io::SeekBufReader& reader,
                                                                        PacketFormat format,
                                                                        std::uint16_t pid,
                                                                        std::size_t max_packets,
                                                                        PacketBuffer& packet) {
  if (auto r = reader.seek_to(0); !r) return fail(std::move(r.error()));
  const std::span<std::uint8_t> whole(packet.data(), packet_size(format));
  for (std::size_t n = 0; n < max_packets; ++n) {
    packet.fill(0);
    auto got = reader.try_read_exact(whole);
    if (!got) return fail(std::move(got.error()));
    if (!*got) return std::nullopt;
    const auto ts = std::span<const std::uint8_t, kTsPacketSize>(
        packet.data() + prefix_size(format), kTsPacketSize);
    auto split = extract_payload(ts);
    if (!split) return fail(std::move(split.error()));
    const auto& [header, payload] = *split;
    if (header.pid != pid || !header.payload_unit_start || payload.empty()) continue;
    const std::size_t pointer = payload[0];
    // The pointer must leave at least one section byte in this payload; e.g. a pointer of 0 needs
    // a payload of two bytes or more, otherwise the packet is passed over.
    if (payload.size() <= pointer + 1) continue;
    return payload.subspan(pointer + 1);
  }
  return std::nullopt;
}

}  // namespace capsift::m2ts
