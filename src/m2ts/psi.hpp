// The search for a program-specific-information section (PAT, PMT) at the
// start of a transport stream.
//
// A table section starts in a packet whose payload unit start bit is set;
// the payload's first byte is the pointer field, and the section begins
// pointer + 1 bytes into the payload. Only the part of the section in that
// one packet is looked at: sections are never continued into the next
// packet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "capsift/error.hpp"
#include "io/reader.hpp"
#include "m2ts/ts_packet.hpp"

namespace capsift::m2ts {

inline constexpr std::uint16_t kPatPid = 0x0000;
// How far into the file the table searches look, in packets.
inline constexpr std::size_t kPatSearchPackets = 1000;
inline constexpr std::size_t kPmtSearchPackets = 2000;

using PacketBuffer = std::array<std::uint8_t, kMaxPacketSize>;

// Reads packets from the start of the file, at most `max_packets` of them,
// until one on `pid` starts a section that has at least one byte in the
// payload. Returns that section's bytes (to the end of the payload) as a
// view into `packet`, or nothing at the end of the file or the packet limit.
// A partial packet at the end of the file, a read error and a packet that
// extract_payload rejects are errors, returned at once.
Result<std::optional<std::span<const std::uint8_t>>> find_section_start(io::SeekBufReader& reader,
                                                                        PacketFormat format,
                                                                        std::uint16_t pid,
                                                                        std::size_t max_packets,
                                                                        PacketBuffer& packet);

}  // namespace capsift::m2ts
