// Container detection from the first bytes of a file.
//
//   1A 45 DF A3 (EBML magic)                    -> Matroska
//   0x47 at byte 0 or 4, with a packet pattern  -> TransportStream / M2ts
//   "PG"                                        -> Sup
//   anything else                               -> UnknownFormat
//
// The packet pattern is tested before "PG", because a .sup file's byte 4
// (inside the first PTS) may happen to be 0x47; a failed probe
// (m2ts::detect_packet_format) only means "not a transport stream".
#pragma once

#include "capsift/error.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"

namespace capsift::lib {

// Reads 5 bytes (counted) and leaves `reader` at offset 0 with an empty
// buffer. A file under 5 bytes is an Io "failed to fill whole buffer" error.
Result<ContainerFormat> detect_format(io::SeekBufReader& reader);

}  // namespace capsift::lib
