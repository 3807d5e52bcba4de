// The time-window stage of the Extractor's chain (lib/stage.hpp).
//
// With an end, a track's display sets after it are dropped, and the reading
// ends once every selected track has passed it or a display set lies more
// than kEndLookaheadMs beyond it (tracks are interleaved, so one track may
// pass the end well before another). With a start, each track begins at the
// entry point its first display set in range depends on (pgs/range_start.hpp):
// the display sets before the start from the latest entry point are held,
// and where none was read, the file is read again from ever earlier points
// (Demuxer::reread) to find it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "lib/demux_stage.hpp"
#include "lib/range_entry.hpp"
#include "lib/stage.hpp"

namespace capsift::lib {

class TimeWindow final : public Stage {
 public:
  // `tracks`: the selected tracks' ids.
  TimeWindow(DemuxStage& reading, std::optional<double> start_ms, std::optional<double> end_ms,
             std::vector<std::uint32_t> tracks);

  std::optional<Result<TrackDisplaySet>> next() override;

 private:
  // With an end: whether the track has passed it (this display set, at
  // `pts_ms`, or an earlier one), and whether every selected track has.
  bool past_end(std::uint32_t track_id, double pts_ms);
  bool all_ended() const;
  // Holds or hands on a display set of a range with a start.
  void begin_range(TrackDisplaySet item);
  // Reads the file again before the start for the entry point that the
  // track's first display set in range depends on.
  void look_back(std::uint32_t track_id);

  DemuxStage& reading_;
  std::optional<double> start_ms_;
  std::optional<double> end_ms_;
  std::vector<std::uint32_t> tracks_;
  std::vector<std::uint32_t> ended_;   // with an end: the tracks past it
  std::unique_ptr<RangeEntry> entry_;  // with a start: where each track begins
};

}  // namespace capsift::lib
