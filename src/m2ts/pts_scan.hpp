// Time stamps found by walking a block of packets read from an arbitrary
// offset: the last one near the end of a file (the stream's end time when no
// clip information gives it) and the first one at a probe position (the
// search for a start time).
//
// Both walks find the packet grid first: the first offset i in 0 .. P-1 (P
// the packet size) with a sync byte at i + prefix and at i + prefix + P.
// Only packets whose payload unit start bit is set are read, with the rules
// of extract_pts_from_ts_packet, and the PID is not looked at: a video or
// audio time stamp serves as well as a subtitle one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "m2ts/ts_packet.hpp"

namespace capsift::m2ts {

// The PTS of the last PES start in `block`. Where a packet has lost its sync
// byte, the grid is looked for again among the P offsets that follow; when
// none matches, the walk ends there. Nothing when the block holds no more
// than one packet, has no grid, or carries no time stamp.
std::optional<std::uint64_t> last_pts_in_block(std::span<const std::uint8_t> block,
                                               PacketFormat format);

// The PTS of the first PES start in `block`. Packets without a sync byte are
// passed over one packet length at a time. Nothing when there is no grid or
// no time stamp.
std::optional<std::uint64_t> first_pts_in_block(std::span<const std::uint8_t> block,
                                                PacketFormat format);

}  // namespace capsift::m2ts
