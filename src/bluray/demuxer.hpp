// The Blu-ray title demuxer: a playlist (.mpls), a BDMV folder or the
// folder holding one, recognised by its path (bluray/disc.hpp) and read as
// its title's clips on one timeline (bluray/title_reader.hpp).
#pragma once

#include "lib/demuxer.hpp"

namespace capsift::bluray {

extern const lib::DemuxerEntry kTitleDemuxer;

}  // namespace capsift::bluray
