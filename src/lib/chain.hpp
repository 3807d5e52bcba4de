// The Extractor's chain of stages for one extraction, each pulling display
// sets from the one before it (lib/stage.hpp):
//
//   demux -> time window -> progress -> forced filter
//
// Progress follows the window rather than the filter: its share is one of
// the reading, which goes on whatever the filter lets through.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capsift/options.hpp"
#include "capsift/progress.hpp"
#include "lib/demux_stage.hpp"
#include "lib/demuxer.hpp"
#include "lib/forced_stage.hpp"
#include "lib/progress_stage.hpp"
#include "lib/time_window.hpp"

namespace capsift::lib {

// The stages refer to each other: a chain stays where it is made.
struct Chain {
  // `demuxer` (null: nothing to read), made by `entry`, for the selected
  // `tracks` (their ids), with the time range and the forced filter of
  // `options`.
  Chain(std::unique_ptr<Demuxer> demuxer, const DemuxerEntry& entry, const ExtractOptions& options,
        std::vector<std::uint32_t> tracks, Progress& progress, std::uint64_t file_size);
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // The end of the chain: what the Extractor hands out.
  Stage& last() { return forced ? static_cast<Stage&>(*forced) : progress; }

  DemuxStage demux;
  TimeWindow window;
  ProgressStage progress;
  std::optional<ForcedStage> forced;
};

}  // namespace capsift::lib
