// The first stage of the Extractor's chain (lib/stage.hpp): the container's
// reading, and the bytes read for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "lib/demuxer.hpp"
#include "lib/stage.hpp"

namespace capsift::lib {

class DemuxStage final : public Stage {
 public:
  // `demuxer` may be null: a reading with nothing to read.
  explicit DemuxStage(std::unique_ptr<Demuxer> demuxer) : demuxer_(std::move(demuxer)) {}

  std::optional<Result<TrackDisplaySet>> next() override;

  // Ends the reading: every later step yields nothing.
  void finish();
  // Whether a reading has ended (by its end, an error or finish()); false
  // for a stage that never had one.
  bool ended() const { return ended_; }
  // The reading, null once it has ended.
  Demuxer* reading() const { return demuxer_.get(); }

  // Counts `bytes` read by a second reading of the same file (a look back).
  void add_reread(std::uint64_t bytes) { reread_ += bytes; }
  // Bytes read so far: by the reading as of its last step, and by the
  // readings made besides it.
  std::uint64_t bytes_read() const { return reread_ + demuxed_; }

 private:
  std::unique_ptr<Demuxer> demuxer_;
  std::uint64_t demuxed_ = 0;
  std::uint64_t reread_ = 0;
  bool ended_ = false;
};

}  // namespace capsift::lib
