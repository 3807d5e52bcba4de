// Display sets completed and waiting to be handed out, first in, first
// out: what a reader or a stage keeps between its steps.
#pragma once

#include <deque>
#include <optional>
#include <utility>

#include "capsift/types.hpp"

namespace capsift::lib {

class Pending {
 public:
  void push(TrackDisplaySet item) { queue_.push_back(std::move(item)); }
  bool empty() const { return queue_.empty(); }
  // The first one waiting, taken out; nothing when none waits.
  std::optional<TrackDisplaySet> take() {
    if (queue_.empty()) return std::nullopt;
    std::optional<TrackDisplaySet> first(std::move(queue_.front()));
    queue_.pop_front();
    return first;
  }

 private:
  std::deque<TrackDisplaySet> queue_;
};

}  // namespace capsift::lib
