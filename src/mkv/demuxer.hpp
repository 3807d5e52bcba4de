// The Matroska/WebM demuxer: the EBML magic 1A 45 DF A3 at offset 0. Track
// ids are the low 32 bits of the track numbers.
#pragma once

#include "lib/demuxer.hpp"

namespace capsift::mkv {

extern const lib::DemuxerEntry kMatroskaDemuxer;

}  // namespace capsift::mkv
