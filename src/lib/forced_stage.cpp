/*
 * Passes each upstream display set through its own track's forced filter and hands out, in order,
 * what the filters let through.
 */
#include "lib/forced_stage.hpp"

#include <utility>

namespace capsift::lib {

std::optional<Result<TrackDisplaySet>> ForcedStage::next() {
  for (;;) {
    if (auto item = ready_.take()) return std::move(*item);
    auto item = upstream_.next();
    if (!item || !*item) return item;
    TrackDisplaySet& got = **item;
    scratch_.clear();
    // A filter may let through none, one or several sets per input; each is tagged with the
    // input's track id, language and container.
    filters_[got.track_id].push(got.display_set, scratch_);
    for (DisplaySet& set : scratch_) {
      ready_.push({got.track_id, got.language, got.container, std::move(set)});
    }
  }
}

}  // namespace capsift::lib
