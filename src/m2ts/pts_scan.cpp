/*
 * Walks a block of raw bytes packet by packet for PES start time stamps, after locating the packet
 * grid with find_packet_grid. The last-PTS walk re-finds the grid after a lost sync byte and keeps
 * overwriting its result, so the answer comes from the block's final PES start. The first-PTS walk
 * stops at the first one found.
 */
#include "m2ts/pts_scan.hpp"

namespace capsift::m2ts {

namespace {

// The PTS of the packet at `o` (prefix included) when it starts a PES packet.
std::optional<std::uint64_t> pes_start_pts(std::span<const std::uint8_t> block, std::size_t o,
                                           std::size_t prefix) {
  const auto ts = block.subspan(o + prefix, kTsPacketSize);
  // Bit 6 of the second header byte is the payload unit start indicator; only such packets can
  // begin a PES header.
  if ((ts[1] & 0x40) == 0) return std::nullopt;
  return extract_pts_from_ts_packet(ts);
}

}  // namespace

std::optional<std::uint64_t> last_pts_in_block(std::span<const std::uint8_t> block,
                                               PacketFormat format) {
  const std::size_t prefix = prefix_size(format);
  const std::size_t size = packet_size(format);
  // Example for M2TS, with a 4-byte prefix and 192-byte packets: a block of 196 bytes or less is
  // rejected.
  if (block.size() <= prefix + size) return std::nullopt;
  auto start = find_packet_grid(block, format);
  if (!start) return std::nullopt;
  std::optional<std::uint64_t> last;
  std::size_t o = *start;
  while (o + size <= block.size()) {
    if (block[o + prefix] != kSyncByte) {
      const auto again = find_packet_grid(block, format, o + 1);
      if (!again) break;
      o = *again;
      continue;
    }
    if (const auto pts = pes_start_pts(block, o, prefix)) last = pts;
    o += size;
  }
  return last;
}

std::optional<std::uint64_t> first_pts_in_block(std::span<const std::uint8_t> block,
                                                PacketFormat format) {
  const std::size_t prefix = prefix_size(format);
  const std::size_t size = packet_size(format);
  const auto start = find_packet_grid(block, format);
  if (!start) return std::nullopt;
  for (std::size_t o = *start; o + size <= block.size(); o += size) {
    if (block[o + prefix] != kSyncByte) continue;
    if (const auto pts = pes_start_pts(block, o, prefix)) return pts;
  }
  return std::nullopt;
}

}  // namespace capsift::m2ts
