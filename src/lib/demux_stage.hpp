// The first stage of the Extractor's chain (lib/stage.hpp): the container's
// reading, placed before the start time on its first step (lib/seek_start.hpp),
// and the bytes read for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "lib/demuxer.hpp"
#include "lib/stage.hpp"

namespace capsift::lib {

class DemuxStage final : public Stage {
 public:
  // `demuxer` may be null: a reading with nothing to read. `entry`, the
  // demuxer table's entry that made it (null: one that declares no
  // abilities), places it before `start_ms`.
  explicit DemuxStage(std::unique_ptr<Demuxer> demuxer, const DemuxerEntry* entry = nullptr,
                      std::optional<double> start_ms = std::nullopt)
      : demuxer_(std::move(demuxer)), entry_(entry), start_ms_(start_ms) {}

  std::optional<Result<TrackDisplaySet>> next() override;

  // Ends the reading: every later step yields nothing.
  void finish();
  // Whether a reading has ended (by its end, an error or finish()); false
  // for a stage that never had one.
  bool ended() const { return ended_; }
  // The reading, null once it has ended.
  Demuxer* reading() const { return demuxer_.get(); }
  // The entry that made the reading, or null.
  const DemuxerEntry* entry() const { return entry_; }

  // Counts `bytes` read by a second reading of the same file (a look back).
  void add_reread(std::uint64_t bytes) { reread_ += bytes; }
  // Bytes read so far: by the reading as of its last step, and by the
  // readings made besides it.
  std::uint64_t bytes_read() const { return reread_ + demuxed_; }

 private:
  std::unique_ptr<Demuxer> demuxer_;
  const DemuxerEntry* entry_;
  std::optional<double> start_ms_;  // until the reading has been placed
  std::uint64_t demuxed_ = 0;
  std::uint64_t reread_ = 0;
  bool ended_ = false;
};

}  // namespace capsift::lib
