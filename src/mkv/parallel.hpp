// Collecting a cue-indexed Matroska file's PGS tracks on several threads.
//
// The cue points are sorted by file position and cut into at most
// kMaxWorkers shares of consecutive Clusters (a Cluster's cue points always
// go to one share). Each worker opens the file itself, reads its share's
// blocks through its own 64 KiB reader, and hands its blocks back through
// the join, already inflated (inflating is most of the work) into memory
// of its own that later rounds reuse; nothing is shared while they run. The
// calling thread then sorts the blocks by time and assembles display sets
// out of views of that memory, copying no payload.
//
// On Storage::Remote, where each read waits a round trip, every read a
// round of cue points needs is first made at once (mkv/cue_fetch.hpp), and
// the workers' readers serve their reads from the fetched bytes, which no
// one changes while they run. On a local disk the workers read for
// themselves, the kernel asked to read a few cue points ahead of each: that
// costs less than handing every read to other threads.
//
// stream_via_cues_parallel does the same in rounds of consecutive Clusters
// and hands each display set over as soon as it is complete, so that a
// whole film's subtitles (tens of megabytes once inflated) never sit in
// memory at once: memory a round used is reused by the round after next,
// instead of every display set landing in freshly mapped pages. The calling
// thread assembles and hands over one round while the workers read the
// next. The two rounds together hold at most kMaxParallelInflatedBytes of
// segment data (plus the block each worker is inflating): a round that
// reaches its half is cut short at a cue point, in file order, and the
// rounds after it are made that small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"
#include "lib/workers.hpp"
#include "mkv/block.hpp"
#include "mkv/cues.hpp"
#include "mkv/tracks.hpp"

namespace capsift::mkv {

inline constexpr std::size_t kMaxWorkers = 8;
// Below this many cue points the threads cost more than they save.
inline constexpr std::size_t kMinParallelCuePoints = 32;
// Cue points each worker reads in a full round of stream_via_cues_parallel:
// enough to keep thread start-up and the wait at the end of a round small,
// few enough that a round's display sets stay within a few megabytes.
inline constexpr std::size_t kRoundCuePointsPerWorker = 256;
// Cue points each worker reads in the first round, and at least in the last
// rounds: few, since the calling thread waits for them.
inline constexpr std::size_t kFirstRoundCuePointsPerWorker = 32;

// Cuts `cue_points` (sorted here by cluster, then relative position) into at
// most `workers` non-empty shares of whole Clusters, each filled to about
// an equal number of cue points before the next starts.
std::vector<std::vector<PgsCuePoint>> partition_cue_points(std::span<const PgsCuePoint> cue_points,
                                                           std::size_t workers);

using TrackSets = std::vector<std::pair<std::uint64_t, std::vector<DisplaySet>>>;

// Reads the blocks the cue points name on up to `workers` threads, all
// joined before it returns, and assembles them per track: one pair per
// track of `track_numbers` (in that order) that completed a display set.
// The first failure in share order is the result; a worker that throws is
// InvalidMkv "worker thread panicked". `storage` is Local or Remote. Every
// block is held until all are read, as every display set is in the result.
Result<TrackSets> extract_via_cues_parallel(
    const std::shared_ptr<const ByteSource>& source, std::span<const PgsCuePoint> cue_points,
    std::span<const std::uint64_t> track_numbers,
    const std::unordered_map<std::uint64_t, ContentCompAlgo>& compression,
    std::uint64_t timestamp_scale, std::size_t workers, Storage storage = Storage::Local);

// Receives one completed display set of the track numbered `track_number`,
// a view into the reading's buffers valid only during the call.
using DisplaySetViewSink =
    std::function<Result<void>(std::uint64_t track_number, const DisplaySetView& set)>;

// The blocks extract_via_cues_parallel would read and the display sets it
// would assemble, handed to `sink` one at a time in time order per track
// (tracks interleaved as their blocks are), round after round. Each display
// set is a view of the segments' payloads where the workers put them: no
// segment is copied again on its way to `sink`. When the
// cue points name whole Clusters or a track's times go back in file order,
// reading in rounds could reorder blocks, so everything is collected first,
// sorted by time as a whole and then handed over, unless their blocks would
// hold more than kMaxParallelInflatedBytes: then nothing is handed over and
// the result is false (the caller reads the file's Clusters instead). A
// failure of the extraction or of `sink` ends the run; display sets of
// earlier rounds have been handed over.
Result<bool> stream_via_cues_parallel(
    const std::shared_ptr<const ByteSource>& source, std::span<const PgsCuePoint> cue_points,
    std::span<const std::uint64_t> track_numbers,
    const std::unordered_map<std::uint64_t, ContentCompAlgo>& compression,
    std::uint64_t timestamp_scale, std::size_t workers, Storage storage,
    const DisplaySetViewSink& sink);

// What a worker that throws fails with.
inline PgsError worker_panicked() {
  return PgsError::invalid_mkv("worker thread panicked");
}

}  // namespace capsift::mkv
