// Container detection: the demuxer table, walked in order on the file's
// first bytes.
//
//   1A 45 DF A3 (EBML magic)                    -> Matroska
//   0x47 at byte 0 or 4, with a packet pattern  -> TransportStream / M2ts
//   "PG"                                        -> Sup
//   anything else                               -> UnknownFormat
//
// The packet pattern is tested before "PG", because a .sup file's byte 4
// (inside the first PTS) may happen to be 0x47.
#pragma once

#include "capsift/error.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"
#include "lib/demuxer.hpp"

namespace capsift::lib {

struct Detected {
  ContainerFormat format = ContainerFormat::Sup;
  const DemuxerEntry* demuxer = nullptr;  // never null
};

// Reads the first bytes (counted) and whatever the probes need, and leaves
// `reader` at offset 0 with an empty buffer. A file under 5 bytes is an Io
// "failed to fill whole buffer" error.
Result<Detected> detect(io::SeekBufReader& reader);

// detect's format alone.
Result<ContainerFormat> detect_format(io::SeekBufReader& reader);

}  // namespace capsift::lib
