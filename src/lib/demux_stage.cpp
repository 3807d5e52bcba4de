/*
 * Steps the reading one display set per call, placing it before the start time once, and drops the
 * reading at its end or at its first error.
 */
#include "lib/demux_stage.hpp"

#include <utility>

#include "lib/seek_start.hpp"

namespace capsift::lib {

std::optional<Result<TrackDisplaySet>> DemuxStage::next() {
  if (!demuxer_) return std::nullopt;
  // The exchange clears start_ms_, so later steps never place the reading again.
  if (const auto start = std::exchange(start_ms_, std::nullopt); start && entry_) {
    seek_start(*entry_, *demuxer_, *start);
  }
  auto step = demuxer_->next_display_set();
  demuxed_ = demuxer_->bytes_read();
  if (!step || !*step) finish();
  return step;  // the end, or the error once
}

void DemuxStage::finish() {
  if (!demuxer_) return;
  demuxer_.reset();
  ended_ = true;
}

}  // namespace capsift::lib
