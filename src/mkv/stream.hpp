// The Matroska demuxer's reading: hands out the selected PGS tracks' display
// sets one at a time.
//
// On its first step it chooses how to read:
//
// - cue mode: when the cue index covers every selected track (each has a
//   cue point in the time range, and no fewer cue points than its tags'
//   NUMBER_OF_FRAMES announce), only the places the index names are read,
//   through the 64 KiB reader, seeking over everything else;
// - cluster mode: otherwise, or with MkvStrategy::Sequential, every Cluster
//   is read front to back through a freshly opened file with a 2 MiB
//   buffer, starting near the requested start time when the Segment has a
//   Duration (the start search, lib/seek_start.hpp).
//
// An index that misses a selected track's blocks would silently lose them,
// so a partial index is never trusted. Display sets come out in cue-index
// order (cue mode) or file order (cluster mode), tracks interleaved.
//
// In cluster mode, top-level elements other than Clusters are sought over,
// whatever size they declare. A file cut short (a Cluster, another element
// or the Segment running past the end of the file) yields every display set
// completed before the cut, and then the cut as an error naming the element
// and where the file ends. A read failure of the operating system is always
// an error, never taken for the end of the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/limits.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"
#include "lib/demuxer.hpp"
#include "lib/pending.hpp"
#include "mkv/block.hpp"
#include "mkv/cluster.hpp"
#include "mkv/metadata.hpp"
#include "seek/start_search.hpp"

namespace capsift::mkv {

// Milliseconds to Matroska ticks, truncated; negative and NaN give 0, values
// beyond 64 bits the largest value.
std::uint64_t ms_to_ticks(double ms, std::uint64_t timestamp_scale);

// Whether `cue_points` can stand in for reading the Clusters of `selected`:
// every selected track has a cue point within [start, end] (each bound
// optional, in ticks), and a track with an announced frame count in
// `announced` (track number -> count) has at least that many cue points.
bool cues_cover_tracks(std::span<const PgsCuePoint> cue_points,
                       std::span<const std::uint64_t> selected,
                       const std::map<std::uint64_t, std::uint64_t>& announced,
                       std::optional<std::uint64_t> start, std::optional<std::uint64_t> end);

class MatroskaDemuxer final : public lib::Demuxer {
 public:
  enum class Mode : std::uint8_t { NotStarted, Cues, Clusters, Exhausted };

  // `reader` is the 64 KiB reader the metadata pass used; `track_ids`
  // (absent: all) selects the tracks whose number's low 32 bits match.
  // Storage::Auto is settled here, from where `reader`'s source is kept.
  // Other readings of the same bytes reopen that source.
  MatroskaDemuxer(io::SeekBufReader reader, MkvMetadata metadata,
                  std::optional<std::span<const std::uint32_t>> track_ids, MkvStrategy strategy,
                  Storage storage = Storage::Auto);

  std::optional<Result<TrackDisplaySet>> next_display_set() override;
  std::uint64_t bytes_read() const override { return reader_.bytes_read(); }
  // The Segment's Duration, where it has one.
  std::optional<double> duration_ms() const override;
  Result<std::unique_ptr<lib::Demuxer>> reread(std::uint32_t track_id,
                                               std::optional<double> from_ms) const override;

  // Stored and applied on the first step (the cue selection).
  void set_time_range(std::optional<double> start_ms, std::optional<double> end_ms);
  // The search for the Cluster to start from (mkv/start_search.hpp), in
  // cluster mode with a Duration; it chooses the mode first. Nothing in cue
  // mode, without a Duration, or once reading has begun.
  std::optional<seek::StartSearch> start_search(double start_ms);
  // The thread budget of the parallel reading (capsift/threads.hpp).
  void set_threads(unsigned threads) { threads_ = threads; }

  // The whole-file reading on worker threads, when the cue index covers
  // the selected tracks and there is enough work, handing display sets to
  // `visit` as they complete (see stream_via_cues_parallel), as views valid
  // during each call; nothing when the parallel path does not apply, the
  // state untouched.
  std::optional<Result<void>> try_visit_parallel(const TrackViewVisitor& visit) const;

  Mode mode() const;
  const MkvMetadata& metadata() const { return metadata_; }

 private:
  struct CueSource {
    std::vector<PgsCuePoint> points;
    ClusterMemo memo;
    CueReadAhead read_ahead;
    std::size_t next = 0;
  };
  struct ClusterSource {
    std::uint64_t offset = 0;
    std::uint64_t end = 0;
    bool streaming = false;  // reading has begun, with read-ahead advised
  };
  struct NotStarted {};
  struct Exhausted {};

  // The selected tracks' cue points and the worker count, when the parallel
  // path applies.
  struct ParallelPlan {
    std::vector<PgsCuePoint> points;
    std::size_t workers = 0;
    Storage storage = Storage::Local;
  };
  std::optional<ParallelPlan> parallel_plan() const;

  Result<void> init_source();
  // One step of the current source: queues display sets, or ends.
  std::optional<Result<void>> advance();
  // The reading has come to its end: queues each track's display set that
  // is still open (cut short before its END), and ends.
  std::optional<Result<void>> finish_tracks();
  Result<void> start_cluster_mode();
  void process_blocks(std::vector<PgsBlock>& blocks);
  std::map<std::uint64_t, std::uint64_t> announced_counts() const;

  MkvMetadata metadata_;
  std::optional<double> start_ms_;
  std::optional<double> end_ms_;
  std::shared_ptr<const ByteSource> input_;
  std::vector<std::uint64_t> selected_;
  lib::Pending pending_;
  std::variant<NotStarted, CueSource, ClusterSource, Exhausted> source_;
  io::SeekBufReader reader_;
  // What the assemblers hold, over all tracks: on the heap, where it stays
  // when the reading is moved. Declared before them, so that it outlives them.
  std::unique_ptr<capsift::detail::HeldBytes> held_ =
      std::make_unique<capsift::detail::HeldBytes>(kMaxOpenDisplaySetBytes);
  std::unordered_map<std::uint64_t, DisplaySetAssembler> assemblers_;
  std::unordered_map<std::uint64_t, PgsTrackInfo> track_infos_;  // the selected tracks
  BlockDecoder decoder_;
  std::vector<DisplaySet> completed_;  // reused between blocks
  // A cut that ended the Cluster reading, reported once the display sets
  // before it have been handed out.
  std::optional<PgsError> cut_;
  // Choosing the mode failed before the first step (in start_search): the
  // first step's error.
  std::optional<PgsError> failed_;
  std::uint64_t returned_ = 0;
  MkvStrategy strategy_ = MkvStrategy::Auto;
  Storage storage_ = Storage::Local;  // Local or Remote
  unsigned threads_ = 0;
};

}  // namespace capsift::mkv
