#include "mkv/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>

#include "capsift/limits.hpp"
#include "capsift/threads.hpp"

#include "io/extents_source.hpp"
#include "mkv/cluster.hpp"
#include "mkv/cue_fetch.hpp"
#include "mkv/stream.hpp"
#include "pgs/payload_arena.hpp"
#include "pgs/segment_header.hpp"
#include "pgs/view_assembler.hpp"

namespace capsift::mkv {

namespace {

// A copy of `cue_points` in file order: by Cluster, then by position in it
// (a Cluster-only cue point first), equal keys as listed.
std::vector<PgsCuePoint> sorted_by_position(std::span<const PgsCuePoint> cue_points) {
  std::vector<PgsCuePoint> sorted(cue_points.begin(), cue_points.end());
  std::ranges::stable_sort(sorted, {}, [](const PgsCuePoint& p) {
    return std::pair{p.cluster_position, p.relative_position.value_or(0)};
  });
  return sorted;
}

}  // namespace

std::vector<std::vector<PgsCuePoint>> partition_cue_points(std::span<const PgsCuePoint> cue_points,
                                                           std::size_t workers) {
  const std::vector<PgsCuePoint> sorted = sorted_by_position(cue_points);
  workers = std::max<std::size_t>(workers, 1);
  const std::size_t target = (sorted.size() + workers - 1) / workers;
  std::vector<std::vector<PgsCuePoint>> shares(workers);
  std::size_t k = 0;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j].cluster_position == sorted[i].cluster_position) ++j;
    shares[k].insert(shares[k].end(), sorted.begin() + static_cast<std::ptrdiff_t>(i),
                     sorted.begin() + static_cast<std::ptrdiff_t>(j));
    if (k + 1 < workers && shares[k].size() >= target) ++k;
    i = j;
  }
  std::erase_if(shares, [](const auto& share) { return share.empty(); });
  return shares;
}

namespace {

// What one worker reads in one round: its blocks' segments, their payloads
// in an arena. A zlib block is inflated straight into the arena and its
// segments are views of the inflated bytes; any other block's payloads are
// copied there. A round's memory is cleared, not freed, for the round after
// next, so that once the first rounds have grown it no block or segment
// costs an allocation, and the payloads are handed over from where the
// worker put them.
struct WorkerBlocks {
  struct Block {
    std::int64_t timestamp = 0;  // Matroska ticks
    std::uint64_t track_number = 0;
    std::size_t first_segment = 0;  // into segments
    std::size_t segment_count = 0;
  };
  pgs::PayloadArena payloads;
  std::vector<PgsSegmentView> segments;  // into payloads
  std::vector<Block> blocks;
  std::size_t consumed = 0;         // cue points read
  std::optional<PgsError> failure;  // what stopped the reading at cue point `consumed`

  void clear() {
    payloads.clear();
    segments.clear();
    blocks.clear();
    consumed = 0;
    failure.reset();
  }

  // Room for a block to be inflated into: blocks that inflate to more are
  // rare, and go through the decoder's buffer.
  static constexpr std::size_t kInflateRoom = 256 * 1024;

  // Appends a decoded block's segments: views of `bytes` where they lie in
  // the arena's room (`in_arena`), else of copies. Returns the bytes they
  // use, in the arena and as views. A block that could not be one display
  // set is dropped, as the sequential reading drops it.
  std::size_t append(std::span<const std::uint8_t> bytes, bool in_arena, std::int64_t timestamp,
                     std::uint64_t track_number, std::uint64_t pts) {
    if (!block_fits_display_set(bytes)) return 0;
    if (in_arena) payloads.take(bytes.size());
    const std::size_t first = segments.size();
    std::size_t added = in_arena ? bytes.size() : 0;
    pgs::for_each_block_segment(bytes, pts, [&](const PgsSegmentView& segment) {
      if (in_arena) {
        segments.push_back(segment);
        return;
      }
      segments.emplace_back(payloads.copy(segment.payload), segment.pts, segment.dts,
                            segment.segment_type);
      added += segment.payload.size();
    });
    blocks.push_back({timestamp, track_number, first, segments.size() - first});
    return added + (segments.size() - first) * sizeof(PgsSegmentView);
  }

  std::span<const PgsSegmentView> segments_of(const Block& block) const {
    return std::span(segments).subspan(block.first_segment, block.segment_count);
  }
};

// A block of a round, as the hand-over order names it.
struct BlockRef {
  const WorkerBlocks* worker;
  std::size_t block;

  const WorkerBlocks::Block& get() const { return worker->blocks[block]; }
};

// Sorts blocks by time; ties go by ascending track, then stay in the order
// given (file order).
void sort_by_time(std::vector<BlockRef>& order) {
  std::ranges::stable_sort(order, {}, [](const BlockRef& ref) {
    return std::pair{ref.get().timestamp, ref.get().track_number};
  });
}

// One round of cue points: each worker's blocks, and the order to hand
// them over in.
struct Round {
  std::vector<WorkerBlocks> workers;
  std::vector<BlockRef> order;  // time order
  std::size_t consumed = 0;     // cue points read, in file order
  std::size_t held = 0;         // bytes the workers' blocks use (see WorkerBlocks::append)
  // The read failure where the round ends: its blocks are those before it.
  std::optional<PgsError> failure;
};

// Reads the blocks that `cue_points` (in file order) name on up to
// `workers` threads into `round`, whose buffers it reuses, and orders them
// by time. Each worker reads, inflates and splits into segments its own
// blocks: that is the bulk of the work, and the payloads end up in the
// worker's arena, inflated there (see WorkerBlocks). A block that does not
// decode is dropped. The calling thread runs `meanwhile()` while the
// workers read.
//
// The workers share a count of the bytes of segment data they hold; once it
// reaches `budget`, each stops before its next cue point. Only a prefix of
// the cue points in file order may be handed on (a later block handed on
// before an earlier one would reach its assembler out of order), so the
// round ends where the first worker that stopped early stopped, and what
// the workers after it read is dropped, to be read again.
//
// A cue point that fails to read (a read error, a Cluster cut off by the end
// of the file) ends its worker's share there, as the budget does: the round
// keeps the blocks before it in file order and carries the failure, so that
// what was read before the damage is handed over, as a reading front to back
// hands it over, before the failure ends the reading.
template <class Meanwhile>
Result<void> read_round(const ByteSource& source, std::span<const PgsCuePoint> cue_points,
                        std::span<const std::uint64_t> track_numbers,
                        const std::unordered_map<std::uint64_t, ContentCompAlgo>& compression,
                        std::uint64_t timestamp_scale, std::size_t workers, std::size_t budget,
                        CueFetcher* fetcher, const Meanwhile& meanwhile, Round& round) {
  // On network storage, every read the cue points need goes out at once,
  // before any parsing, and the workers parse from memory. Elsewhere each
  // worker reads its own, with the kernel asked to read a few cue points
  // ahead: on a local disk or the page cache, that costs less than handing
  // the reads to other threads.
  std::optional<io::Extents> extents;
  if (fetcher != nullptr) {
    auto fetched = fetcher->fetch(cue_points);
    if (!fetched) return fail(std::move(fetched.error()));
    extents.emplace(std::move(*fetched));
  }

  const auto shares = partition_cue_points(cue_points, std::min(workers, kMaxWorkers));
  if (round.workers.size() < shares.size()) round.workers.resize(shares.size());
  for (WorkerBlocks& worker : round.workers) worker.clear();
  std::atomic<std::size_t> held{0};
  auto ran = lib::run_on_workers<bool>(
      shares.size(), shares.size(),
      [&](std::size_t i) -> Result<bool> {
        auto own = source.reopen();
        if (!own) return fail(std::move(own.error()));
        auto reader = io::SeekBufReader::with_capacity(
            io::kSmallBuffer,
            extents ? std::make_shared<const io::ExtentsSource>(std::move(*own), *extents)
                    : std::move(*own));
        ClusterMemo memo;
        CueReadAhead read_ahead;
        if (!extents) reader.note_waits();
        BlockDecoder decoder;
        WorkerBlocks& out = round.workers[i];
        const std::span<const PgsCuePoint> share = shares[i];
        for (std::size_t k = 0; k < share.size(); ++k) {
          const PgsCuePoint& point = share[k];
          if (!extents) read_ahead.before(reader, share, k);
          if (held.load(std::memory_order_relaxed) >= budget) break;
          auto found = extract_blocks_for_cue_point(reader, point, track_numbers, memo);
          if (!found) {
            out.failure.emplace(std::move(found.error()));
            break;
          }
          ++out.consumed;
          for (const PgsBlock& block : *found) {
            const auto comp = compression.find(block.track_number);
            const std::span<std::uint8_t> room = out.payloads.room(WorkerBlocks::kInflateRoom);
            auto bytes = decode_block_data(
                decoder, block.data, comp == compression.end() ? nullptr : &comp->second, room);
            if (!bytes) continue;
            const std::size_t added =
                out.append(*bytes, bytes->data() == room.data(), block.timestamp,
                           block.track_number, block_pts(block.timestamp, timestamp_scale));
            held.fetch_add(added, std::memory_order_relaxed);
          }
        }
        return true;
      },
      meanwhile, &worker_panicked);
  if (!ran) return fail(std::move(ran.error()));

  round.order.clear();
  round.consumed = 0;
  round.held = held.load();
  round.failure.reset();
  for (std::size_t i = 0; i < shares.size(); ++i) {
    WorkerBlocks& worker = round.workers[i];
    for (std::size_t b = 0; b < worker.blocks.size(); ++b) round.order.push_back({&worker, b});
    round.consumed += worker.consumed;
    if (worker.failure) round.failure = std::move(worker.failure);
    if (worker.consumed < shares[i].size()) break;
  }
  sort_by_time(round.order);
  return {};
}

// One assembler per selected track, fed blocks in time order.
class TrackAssemblers {
 public:
  explicit TrackAssemblers(std::span<const std::uint64_t> track_numbers) {
    for (const std::uint64_t number : track_numbers) {
      if (index_.try_emplace(number, tracks_.size()).second) {
        tracks_.push_back({number, pgs::ViewAssembler(&held_)});
      }
    }
  }

  // Pushes the block's segments into its track's assembler and hands every
  // display set they complete to `sink`. A block of an unselected track is
  // dropped.
  Result<void> push(const BlockRef& ref, const DisplaySetViewSink& sink) {
    const WorkerBlocks::Block& block = ref.get();
    const auto at = index_.find(block.track_number);
    if (at == index_.end()) return {};
    Track& track = tracks_[at->second];
    for (const PgsSegmentView& segment : ref.worker->segments_of(block)) {
      if (auto set = track.assembler.push(segment)) {
        if (auto r = sink(track.number, *set); !r) return r;
      }
    }
    return {};
  }

  // The buffers of the blocks pushed so far are about to be reused: every
  // display set still open keeps a copy of what it holds.
  void detach() {
    for (Track& track : tracks_) track.assembler.detach();
  }

  // The blocks have all been pushed: hands over each track's display set
  // that is still open (cut short before its END).
  Result<void> finish(const DisplaySetViewSink& sink) {
    for (Track& track : tracks_) {
      if (auto set = track.assembler.finish()) {
        if (auto r = sink(track.number, *set); !r) return r;
      }
    }
    return {};
  }

 private:
  struct Track {
    std::uint64_t number;
    pgs::ViewAssembler assembler;
  };
  // What the assemblers hold, over all tracks; declared before them, so
  // that it outlives them.
  capsift::detail::HeldBytes held_{kMaxOpenDisplaySetBytes};
  std::vector<Track> tracks_;
  std::unordered_map<std::uint64_t, std::size_t> index_;  // track number -> tracks_ index
};

// Whether reading in rounds hands every track its blocks in the order one
// sort of the whole file would: every cue point names one block (its time is
// then the block's time) and, in file order, each track's times never go
// back. Files written by a muxer are like that; anything else is collected
// whole.
bool file_order_is_time_order(std::span<const PgsCuePoint> by_position) {
  std::unordered_map<std::uint64_t, std::uint64_t> last_time;
  for (const PgsCuePoint& p : by_position) {
    if (!p.relative_position) return false;
    auto [it, first] = last_time.try_emplace(p.track_number, p.time);
    if (!first && p.time < it->second) return false;
    it->second = p.time;
  }
  return true;
}

// Where the next round starts: at least `size` cue points after `begin`,
// moved on to the end of that Cluster's cue points so that a Cluster is
// read by one worker of one round (its blocks are then read once).
std::size_t round_end(std::span<const PgsCuePoint> by_position, std::size_t begin,
                      std::size_t size) {
  std::size_t end = std::min(by_position.size(), begin + size);
  while (end < by_position.size() &&
         by_position[end].cluster_position == by_position[end - 1].cluster_position) {
    ++end;
  }
  return end;
}

// Every block read first, then sorted by time as a whole and handed over:
// for cue points whose file order is not time order. Fetched ahead, the cue
// points are still read in rounds, so that what one round fetches stays
// bounded; each round's blocks come in time order with ties in file order,
// so one more stable sort of them all in round order gives what a single
// sort of the whole file would.
//
// The blocks of every round are held until the end, at most `budget` bytes
// of them (WorkerBlocks::append counts them): false, with nothing handed
// over, when they would take more.
Result<bool> visit_collected(const std::shared_ptr<const ByteSource>& source,
                             std::span<const PgsCuePoint> by_position,
                             std::span<const std::uint64_t> track_numbers,
                             const std::unordered_map<std::uint64_t, ContentCompAlgo>& compression,
                             std::uint64_t timestamp_scale, std::size_t workers, Storage storage,
                             std::size_t budget, const DisplaySetViewSink& sink) {
  std::optional<CueFetcher> fetcher;
  if (storage == Storage::Remote) fetcher.emplace(source);
  const std::size_t round_size =
      fetcher ? kRoundCuePointsPerWorker * std::clamp<std::size_t>(workers, 1, kMaxWorkers)
              : by_position.size();
  // A deque keeps each round where it is as more are added: the order
  // points into them.
  std::deque<Round> rounds;
  std::vector<BlockRef> order;
  std::size_t held = 0;
  for (std::size_t begin = 0; begin < by_position.size();) {
    const std::size_t end = round_end(by_position, begin, round_size);
    Round& round = rounds.emplace_back();
    if (auto r = read_round(
            *source, by_position.subspan(begin, end - begin), track_numbers, compression,
            timestamp_scale, workers, budget - held, fetcher ? &*fetcher : nullptr,
            [] { return Result<void>{}; }, round);
        !r) {
      return fail(std::move(r.error()));
    }
    held += round.held;
    if (!round.failure && (round.consumed < end - begin || held > budget)) return false;
    order.insert(order.end(), round.order.begin(), round.order.end());
    if (round.failure) break;
    begin = end;
  }
  sort_by_time(order);
  TrackAssemblers assemblers(track_numbers);
  for (const BlockRef& ref : order) {
    if (auto r = assemblers.push(ref, sink); !r) return fail(std::move(r.error()));
  }
  // A reading that failed hands over the display sets completed before the
  // damage, and no set left open by it.
  if (!rounds.empty() && rounds.back().failure) return fail(std::move(*rounds.back().failure));
  if (auto r = assemblers.finish(sink); !r) return fail(std::move(r.error()));
  return true;
}

}  // namespace

Result<TrackSets> extract_via_cues_parallel(
    const std::shared_ptr<const ByteSource>& source, std::span<const PgsCuePoint> cue_points,
    std::span<const std::uint64_t> track_numbers,
    const std::unordered_map<std::uint64_t, ContentCompAlgo>& compression,
    std::uint64_t timestamp_scale, std::size_t workers, Storage storage) {
  TrackSets result;
  std::unordered_map<std::uint64_t, std::size_t> slot;  // track number -> result index
  for (const std::uint64_t number : track_numbers) {
    if (slot.try_emplace(number, result.size()).second) {
      result.emplace_back(number, std::vector<DisplaySet>{});
    }
  }
  const std::vector<PgsCuePoint> sorted = sorted_by_position(cue_points);
  auto visited =
      visit_collected(source, sorted, track_numbers, compression, timestamp_scale, workers, storage,
                      SIZE_MAX, [&](std::uint64_t number, const DisplaySetView& set) {
                        result[slot.at(number)].second.push_back(set.to_owned());
                        return Result<void>{};
                      });
  if (!visited) return fail(std::move(visited.error()));
  std::erase_if(result, [](const auto& pair) { return pair.second.empty(); });
  return result;
}

Result<bool> stream_via_cues_parallel(
    const std::shared_ptr<const ByteSource>& source, std::span<const PgsCuePoint> cue_points,
    std::span<const std::uint64_t> track_numbers,
    const std::unordered_map<std::uint64_t, ContentCompAlgo>& compression,
    std::uint64_t timestamp_scale, std::size_t workers, Storage storage,
    const DisplaySetViewSink& sink) {
  const std::vector<PgsCuePoint> sorted = sorted_by_position(cue_points);
  if (!file_order_is_time_order(sorted)) {
    return visit_collected(source, sorted, track_numbers, compression, timestamp_scale, workers,
                           storage, kMaxParallelInflatedBytes, sink);
  }

  // Round by round, so that only two rounds' blocks are in memory at once:
  // the one being read and the one being assembled and handed over. They
  // take turns with two sets of buffers; a display set left open at the end
  // of a hand-over keeps a copy of its segments, since the buffers they lie
  // in are read into next.
  TrackAssemblers assemblers(track_numbers);
  std::optional<CueFetcher> fetcher;
  if (storage == Storage::Remote) fetcher.emplace(source);
  Round rounds[2];
  const Round* ready = nullptr;
  const auto hand_over = [&]() -> Result<void> {
    if (ready == nullptr) return {};
    for (const BlockRef& ref : ready->order) {
      if (auto r = assemblers.push(ref, sink); !r) return r;
    }
    assemblers.detach();
    return {};
  };
  // Nothing overlaps the reading of the first round or the hand-over of the
  // last, so both are kept short: the first round is small and rounds double
  // from there, and toward the end a round takes at most half of what is
  // left. The round being read and the one being handed over share the
  // budget. A round cut short by it makes the next rounds that size, so that
  // the workers do not read what is then dropped; rounds grow back after a
  // round that fitted.
  const std::size_t shares = std::clamp<std::size_t>(workers, 1, kMaxWorkers);
  const std::size_t full_round = kRoundCuePointsPerWorker * shares;
  const std::size_t small_round = kFirstRoundCuePointsPerWorker * shares;
  std::size_t round_size = small_round;
  std::size_t turn = 0;
  for (std::size_t begin = 0; begin < sorted.size(); turn ^= 1) {
    const std::size_t left = sorted.size() - begin;
    const std::size_t end =
        round_end(sorted, begin, std::min(round_size, std::max(small_round, left / 2)));
    Round& round = rounds[turn];
    if (auto r = read_round(*source, std::span(sorted).subspan(begin, end - begin), track_numbers,
                            compression, timestamp_scale, workers, kMaxParallelInflatedBytes / 2,
                            fetcher ? &*fetcher : nullptr, hand_over, round);
        !r) {
      return fail(std::move(r.error()));
    }
    ready = &round;
    if (round.failure) {
      // The blocks before the damage go out, then the failure.
      if (auto r = hand_over(); !r) return fail(std::move(r.error()));
      return fail(std::move(*round.failure));
    }
    round_size = round.consumed < end - begin ? std::max<std::size_t>(round.consumed, 1)
                                              : std::min(round_size * 2, full_round);
    begin += round.consumed;
  }
  if (auto r = hand_over(); !r) return fail(std::move(r.error()));
  if (auto r = assemblers.finish(sink); !r) return fail(std::move(r.error()));
  return true;
}

std::optional<MatroskaDemuxer::ParallelPlan> MatroskaDemuxer::parallel_plan() const {
  if (returned_ != 0 || !metadata_.cue_points) return std::nullopt;
  const unsigned parallelism = thread_count(threads_);
  // Only the selected tracks' entries are read: another track's entry could
  // only add a full Cluster scan whose blocks the index names anyway.
  ParallelPlan plan;
  for (const PgsCuePoint& p : *metadata_.cue_points) {
    if (track_infos_.contains(p.track_number)) plan.points.push_back(p);
  }
  if (plan.points.size() < kMinParallelCuePoints || parallelism < 2) return std::nullopt;
  if (!cues_cover_tracks(plan.points, selected_, announced_counts(), std::nullopt, std::nullopt)) {
    return std::nullopt;
  }
  plan.workers = std::min<std::size_t>(parallelism, kMaxWorkers);
  plan.storage = storage_;
  return plan;
}

std::optional<Result<void>> MatroskaDemuxer::try_visit_parallel(
    const TrackViewVisitor& visit) const {
  auto plan = parallel_plan();
  if (!plan) return std::nullopt;
  const auto to_visitor = [&](std::uint64_t number, const DisplaySetView& set) -> Result<void> {
    const auto info = track_infos_.find(number);
    if (info == track_infos_.end()) return {};
    return visit(info->second, set);
  };
  auto streamed =
      stream_via_cues_parallel(input_, plan->points, selected_, metadata_.compression,
                               metadata_.timestamp_scale, plan->workers, plan->storage, to_visitor);
  if (!streamed) return Result<void>(fail(std::move(streamed.error())));
  // Too large to sort in memory: nothing was handed over, and the Clusters
  // are read in file order instead.
  if (!*streamed) return std::nullopt;
  return Result<void>{};
}

}  // namespace capsift::mkv
