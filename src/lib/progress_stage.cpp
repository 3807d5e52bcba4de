/*
 * Reports progress as display sets pass: by time when the span's end is known, else by bytes read.
 */
#include "lib/progress_stage.hpp"

#include <algorithm>

namespace capsift::lib {

std::optional<Result<TrackDisplaySet>> ProgressStage::next() {
  auto item = upstream_.next();
  if (item && *item) {
    advance((*item)->display_set.pts_ms);
  } else if (reading_.ended()) {
    finish();
  }
  return item;
}

void ProgressStage::advance(double pts_ms) {
  double fraction = 0.0;
  if (span_end_ms_) {
    // Example: start 10000, end 70000, a set at 25000 gives 0.25; an end not after the start
    // leaves 0.
    if (*span_end_ms_ > start_ms_) fraction = (pts_ms - start_ms_) / (*span_end_ms_ - start_ms_);
  } else if (file_size_ > 0) {
    fraction = static_cast<double>(reading_.bytes_read()) / static_cast<double>(file_size_);
  }
  progress_.step(std::clamp(fraction, 0.0, 1.0));
}

}  // namespace capsift::lib
