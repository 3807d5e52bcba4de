// The progress stage of the Extractor's chain (lib/stage.hpp): records each
// display set handed on in the Extractor's Progress (capsift/progress.hpp).
#pragma once

#include <cstdint>
#include <optional>

#include "capsift/progress.hpp"
#include "lib/demux_stage.hpp"
#include "lib/stage.hpp"

namespace capsift::lib {

class ProgressStage final : public Stage {
 public:
  // The share done is the share of [start_ms (or 0), span_end_ms] up to the
  // last display set where the span's end is known, else the share of
  // `file_size` that `reading` has read.
  ProgressStage(Stage& upstream, const DemuxStage& reading, Progress& progress,
                std::optional<double> start_ms, std::optional<double> span_end_ms,
                std::uint64_t file_size)
      : upstream_(upstream),
        reading_(reading),
        progress_(progress),
        start_ms_(start_ms.value_or(0.0)),
        span_end_ms_(span_end_ms),
        file_size_(file_size) {}

  // Finishes the progress once the reading has ended.
  std::optional<Result<TrackDisplaySet>> next() override;

  // Records a display set at `pts_ms` handed out.
  void advance(double pts_ms);
  void finish() { progress_.finish(); }

 private:
  Stage& upstream_;
  const DemuxStage& reading_;
  Progress& progress_;
  double start_ms_;
  std::optional<double> span_end_ms_;
  std::uint64_t file_size_;
};

}  // namespace capsift::lib
