// The transport-stream demuxer (188-byte TS and 192-byte Blu-ray M2TS):
// a sync byte at offset 0 or 4 and the packet grid behind it. Track ids are
// PIDs; languages come from the PMT, else from the clip information beside
// a BDMV clip.
#pragma once

#include "lib/demuxer.hpp"

namespace capsift::m2ts {

extern const lib::DemuxerEntry kTransportStreamDemuxer;

}  // namespace capsift::m2ts
