// ExtractorAccess: what the library's own operations (the byte copy of
// write_track_sup, the fast count, the framing walk of check_file) see of an
// Extractor a caller opened, so that they can ask its container for an
// optional ability. Users of the library never see it.
#pragma once

#include "capsift/extractor.hpp"
#include "lib/chain.hpp"
#include "lib/demuxer.hpp"

namespace capsift::lib {

struct ExtractorAccess {
  // The entry of the demuxer table that opened the input.
  static const DemuxerEntry& container(const Extractor& extractor) { return *extractor.entry_; }

  // The reading while no display set has been taken from it, else null: an
  // ability that reads the file its own way may only start from there.
  static Demuxer* untouched_reading(const Extractor& extractor) {
    if (extractor.started_ || !extractor.chain_) return nullptr;
    return extractor.chain_->demux.reading();
  }
};

}  // namespace capsift::lib
