// The one start search: a reading with a start time placed close to (never
// past) its first display set at or after it, by the timestamp probe its
// demuxer entry declares (lib/demuxer.hpp) and the search all containers
// share (seek/start_search.hpp). The time window (lib/time_window.hpp)
// drops what comes before the start, so the search only has to land early
// enough.
#pragma once

#include "lib/demuxer.hpp"

namespace capsift::lib {

// Places `reading`, made by `entry` and not yet read, before `start_ms`;
// a reading whose entry has no timestamp probe, or whose probe declines,
// reads from where it stands.
void seek_start(const DemuxerEntry& entry, Demuxer& reading, double start_ms);

}  // namespace capsift::lib
