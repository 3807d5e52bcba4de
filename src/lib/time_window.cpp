/*
 * Limits a reading to a time range. Sets after the end are dropped per track, and the reading
 * stops once every listed track has passed the end or a set goes past the end plus
 * kEndLookaheadMs. With a start, each track's sets before it are held in a RangeEntry until its
 * first set in range; if no entry point was held, a second reading of that track looks back before
 * the start for one. Held sets go out ahead of that first in-range set, through the entry's ready
 * queue.
 */
#include "lib/time_window.hpp"

#include <algorithm>
#include <utility>

#include "capsift/limits.hpp"
#include "lib/seek_start.hpp"
#include "pgs/range_start.hpp"

namespace capsift::lib {

TimeWindow::TimeWindow(DemuxStage& reading, std::optional<double> start_ms,
                       std::optional<double> end_ms, std::vector<std::uint32_t> tracks)
    : reading_(reading), start_ms_(start_ms), end_ms_(end_ms), tracks_(std::move(tracks)) {
  // Without a start nothing is held and sets pass straight through.
  if (start_ms_) entry_ = std::make_unique<RangeEntry>();
}

std::optional<Result<TrackDisplaySet>> TimeWindow::next() {
  for (;;) {
    if (entry_) {
      // Sets already released by begin_range go out before anything more is read.
      if (auto item = entry_->ready.take()) return std::move(*item);
    }
    auto step = reading_.next();
    if (!step || !*step) return step;
    const double t = (*step)->display_set.pts_ms;
    if (end_ms_ && past_end((*step)->track_id, t)) {
      // With an empty track list all_of is true, so the first set past the end stops the reading.
      if (all_ended() || t > *end_ms_ + kEndLookaheadMs) {
        reading_.finish();
        return std::nullopt;
      }
      continue;
    }
    if (entry_) {
      begin_range(std::move(**step));
      continue;
    }
    return step;
  }
}

bool TimeWindow::past_end(std::uint32_t track_id, double pts_ms) {
  const bool ended = std::ranges::find(ended_, track_id) != ended_.end();
  // A set exactly at the end is still in range. Example: end 1000, sets at 1000 and 1000.5: the
  // first passes, the second marks its track ended and every later set of it is dropped.
  if (ended || pts_ms <= *end_ms_) return ended;
  ended_.push_back(track_id);
  return true;
}

bool TimeWindow::all_ended() const {
  return std::ranges::all_of(
      tracks_, [&](std::uint32_t id) { return std::ranges::find(ended_, id) != ended_.end(); });
}

void TimeWindow::begin_range(TrackDisplaySet item) {
  const DisplaySet& set = item.display_set;
  RangeEntry::Track& track = entry_->track(item.track_id);
  // Before the start, sets are held only until the track has started; after that they are dropped.
  if (set.pts_ms < *start_ms_) {
    if (!track.started) {
      const CompositionState state = set.composition_state;
      const std::size_t bytes = pgs::stored_size(set);
      track.hold.skip(std::move(item), state, bytes);
    }
    return;
  }
  if (!track.started) {
    track.started = true;
    const CompositionState first = set.composition_state;
    // A first in-range set that is not itself an entry point, with no entry point held, needs an
    // earlier one from a second reading.
    if (!pgs::is_entry_point(first) && !track.hold.has_entry()) look_back(item.track_id);
    // look_back may have replaced the track's hold, so the hold is fetched again before releasing.
    for (TrackDisplaySet& held : entry_->track(item.track_id).hold.release(first)) {
      entry_->ready.push(std::move(held));
    }
  }
  entry_->ready.push(std::move(item));
}

void TimeWindow::look_back(std::uint32_t track_id) {
  // A second reading of the same file, of this track only, from earlier
  // starts; the items of other tracks already handed out stay as they are.
  const double start_ms = *start_ms_;
  pgs::look_back_for_entry(start_ms, [&](double from_ms) {
    pgs::LookbackPass seen;
    std::optional<double> from;
    // A from_ms of 0 or less rereads from the beginning of the file.
    if (from_ms > 0.0) from = from_ms;
    const Demuxer* first = reading_.reading();
    auto again = first ? first->reread(track_id, from) : Result<std::unique_ptr<Demuxer>>(nullptr);
    // No second reading could be made: the search is marked done and the first reading goes on
    // without one.
    if (!again || !*again) {
      seen.done = true;
      return seen;
    }
    Demuxer& reading = **again;
    if (from && reading_.entry()) seek_start(*reading_.entry(), reading, *from);
    pgs::EntryHold<TrackDisplaySet> found(&entry_->held);
    while (auto step = reading.next_display_set()) {
      if (!*step) break;  // as far as it could read
      TrackDisplaySet& item = **step;
      const double t = item.display_set.pts_ms;
      if (item.track_id != track_id) continue;
      // Sets of other tracks are skipped, and the pass stops at the first set of this track at or
      // after the start.
      if (t >= start_ms) break;
      if (!seen.earliest_ms) seen.earliest_ms = t;
      const CompositionState composition = item.display_set.composition_state;
      const std::size_t bytes = pgs::stored_size(item.display_set);
      found.skip(std::move(item), composition, bytes);
    }
    // The second reading's bytes are counted with the first one's.
    reading_.add_reread(reading.bytes_read());
    // Without an entry point the pass returns not done, leaving look_back_for_entry to decide
    // whether to try again.
    if (found.has_entry()) {
      entry_->track(track_id).hold = std::move(found);
      seen.done = true;
    }
    return seen;
  });
}

}  // namespace capsift::lib
