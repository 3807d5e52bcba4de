// The .sup demuxer: "PG" at offset 0; one track, id 0, every optional
// field absent.
#pragma once

#include "lib/demuxer.hpp"

namespace capsift::sup {

extern const lib::DemuxerEntry kSupDemuxer;

}  // namespace capsift::sup
