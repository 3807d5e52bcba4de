/*
 * Moves a fresh reading to its search's begin offset when its entry's timestamp probe offers a
 * search.
 */
#include "lib/seek_start.hpp"

namespace capsift::lib {

void seek_start(const DemuxerEntry& entry, Demuxer& reading, double start_ms) {
  if (entry.timestamp_probe == nullptr) return;
  auto search = entry.timestamp_probe(reading, start_ms);
  if (!search) return;
  search->begin(seek::begin_offset(*search));
}

}  // namespace capsift::lib
