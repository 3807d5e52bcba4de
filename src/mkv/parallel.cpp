#include "mkv/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "capsift/limits.hpp"

#include "mkv/cluster.hpp"
#include "mkv/cue_fetch.hpp"
#include "mkv/stream.hpp"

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

// One block as a worker hands it back: decoded and split into segments.
struct ParsedBlock {
  std::int64_t timestamp;
  std::uint64_t track_number;
  std::vector<PgsSegment> segments;
};

// What read_parsed_blocks hands back: the blocks of the first `consumed`
// cue points (in file order), sorted by time.
struct ParsedRound {
  std::vector<ParsedBlock> blocks;
  std::size_t consumed = 0;
};

// Reads the blocks that `cue_points` (in file order) name on up to
// `workers` threads and returns them in time order (ties: ascending track,
// then file order). Each worker reads, inflates and splits into segments its
// own blocks: that is the bulk of the work, and the segments are copied
// straight out of the worker's inflate buffer. A block that does not decode
// is dropped. The calling thread runs `meanwhile()` while the workers read.
//
// The workers share a count of the bytes of segment data they hold; once it
// reaches `budget`, each stops before its next cue point. Only a prefix of
// the cue points in file order may be handed on (a later block handed on
// before an earlier one would reach its assembler out of order), so the
// result ends where the first worker that stopped early stopped, and what
// the workers after it read is dropped, to be read again.
template <class Meanwhile>
Result<ParsedRound> read_parsed_blocks(
    const std::filesystem::path& path, std::span<const PgsCuePoint> cue_points,
    std::span<const std::uint64_t> track_numbers,
    const std::unordered_map<std::uint64_t, ContentCompAlgo>& compression,
    std::uint64_t timestamp_scale, std::size_t workers, std::size_t budget, CueFetcher* fetcher,
    const Meanwhile& meanwhile) {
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
  std::atomic<std::size_t> held{0};
  struct Share {
    std::vector<ParsedBlock> blocks;
    std::size_t consumed = 0;
  };
  auto per_worker = lib::run_on_workers<Share>(
      shares.size(),
      [&](std::size_t i) -> Result<Share> {
        auto own = io::File::open(path);
        if (!own) return fail(std::move(own.error()));
        auto reader = io::SeekBufReader::with_capacity(
            io::kSmallBuffer,
            extents ? io::File::over_extents(std::move(*own), *extents) : std::move(*own));
        ClusterMemo memo;
        CueReadAhead read_ahead;
        if (!extents) reader.note_waits();
        BlockDecoder decoder;
        Share out;
        const std::span<const PgsCuePoint> share = shares[i];
        for (std::size_t k = 0; k < share.size(); ++k) {
          const PgsCuePoint& point = share[k];
          if (!extents) read_ahead.before(reader, share, k);
          if (held.load(std::memory_order_relaxed) >= budget) break;
          auto found = extract_blocks_for_cue_point(reader, point, track_numbers, memo);
          if (!found) return fail(std::move(found.error()));
          ++out.consumed;
          for (PgsBlock& block : *found) {
            const auto comp = compression.find(block.track_number);
            auto bytes = decode_block_data(decoder, block.data,
                                           comp == compression.end() ? nullptr : &comp->second);
            if (!bytes) continue;
            ParsedBlock& parsed = out.blocks.emplace_back(block.timestamp, block.track_number);
            parse_pgs_block(*bytes, block_pts(block.timestamp, timestamp_scale), parsed.segments);
            std::size_t size = 0;
            for (const PgsSegment& segment : parsed.segments) size += segment.payload.size();
            held.fetch_add(size, std::memory_order_relaxed);
            block.data = {};
          }
        }
        return out;
      },
      meanwhile, &worker_panicked);
  if (!per_worker) return fail(std::move(per_worker.error()));

  ParsedRound round;
  for (std::size_t i = 0; i < per_worker->size(); ++i) {
    Share& share = (*per_worker)[i];
    std::ranges::move(share.blocks, std::back_inserter(round.blocks));
    round.consumed += share.consumed;
    if (share.consumed < shares[i].size()) break;
  }
  std::ranges::stable_sort(round.blocks, {}, [](const ParsedBlock& b) {
    return std::pair{b.timestamp, b.track_number};
  });
  return round;
}

// One DisplaySetAssembler per selected track, fed blocks in time order.
class TrackAssemblers {
 public:
  explicit TrackAssemblers(std::span<const std::uint64_t> track_numbers) {
    for (const std::uint64_t number : track_numbers) {
      if (index_.try_emplace(number, tracks_.size()).second) tracks_.push_back({number, {}});
    }
  }

  // Pushes the block's segments into its track's assembler and calls
  // emit(track number, display set) for every display set they complete.
  // A block of an unselected track is dropped.
  template <class Emit>
  Result<void> push(ParsedBlock& block, const Emit& emit) {
    const auto at = index_.find(block.track_number);
    if (at == index_.end()) return {};
    Track* track = &tracks_[at->second];
    for (PgsSegment& segment : block.segments) {
      if (auto set = track->assembler.push(std::move(segment))) {
        if (auto r = emit(track->number, std::move(*set)); !r) return r;
      }
    }
    return {};
  }

  // The blocks have all been pushed: emits each track's display set that is
  // still open (cut short before its END).
  template <class Emit>
  Result<void> finish(const Emit& emit) {
    for (Track& track : tracks_) {
      if (auto set = track.assembler.finish()) {
        if (auto r = emit(track.number, std::move(*set)); !r) return r;
      }
    }
    return {};
  }

 private:
  struct Track {
    std::uint64_t number;
    DisplaySetAssembler assembler;
  };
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

}  // namespace

Result<TrackSets> extract_via_cues_parallel(
    const std::filesystem::path& path, std::span<const PgsCuePoint> cue_points,
    std::span<const std::uint64_t> track_numbers,
    const std::unordered_map<std::uint64_t, ContentCompAlgo>& compression,
    std::uint64_t timestamp_scale, std::size_t workers, Storage storage) {
  // Every display set is kept here anyway: no budget. Fetched ahead, the
  // cue points are still read in rounds, so that what one round fetches
  // stays bounded; each round's blocks come back in time order with ties in
  // file order, so one more stable sort of them all in round order gives
  // what a single sort of the whole file would.
  const std::vector<PgsCuePoint> sorted = sorted_by_position(cue_points);
  std::optional<CueFetcher> fetcher;
  if (storage == Storage::Remote) fetcher.emplace(path);
  const std::size_t round =
      fetcher ? kRoundCuePointsPerWorker * std::clamp<std::size_t>(workers, 1, kMaxWorkers)
              : sorted.size();
  std::vector<ParsedBlock> all_blocks;
  for (std::size_t begin = 0; begin < sorted.size();) {
    const std::size_t end = round_end(sorted, begin, round);
    auto blocks = read_parsed_blocks(path, std::span(sorted).subspan(begin, end - begin),
                                     track_numbers, compression, timestamp_scale, workers, SIZE_MAX,
                                     fetcher ? &*fetcher : nullptr, [] { return Result<void>{}; });
    if (!blocks) return fail(std::move(blocks.error()));
    std::ranges::move(blocks->blocks, std::back_inserter(all_blocks));
    begin = end;
  }
  std::ranges::stable_sort(all_blocks, {}, [](const ParsedBlock& b) {
    return std::pair{b.timestamp, b.track_number};
  });

  TrackSets result;
  std::unordered_map<std::uint64_t, std::size_t> slot;  // track number -> result index
  for (const std::uint64_t number : track_numbers) {
    if (slot.try_emplace(number, result.size()).second) {
      result.emplace_back(number, std::vector<DisplaySet>{});
    }
  }
  TrackAssemblers assemblers(track_numbers);
  const auto keep = [&](std::uint64_t number, DisplaySet&& set) -> Result<void> {
    result[slot.at(number)].second.push_back(std::move(set));
    return {};
  };
  for (ParsedBlock& block : all_blocks) (void)assemblers.push(block, keep);
  (void)assemblers.finish(keep);
  std::erase_if(result, [](const auto& pair) { return pair.second.empty(); });
  return result;
}

Result<void> stream_via_cues_parallel(
    const std::filesystem::path& path, std::span<const PgsCuePoint> cue_points,
    std::span<const std::uint64_t> track_numbers,
    const std::unordered_map<std::uint64_t, ContentCompAlgo>& compression,
    std::uint64_t timestamp_scale, std::size_t workers, Storage storage,
    const DisplaySetSink& sink) {
  const std::vector<PgsCuePoint> sorted = sorted_by_position(cue_points);
  if (!file_order_is_time_order(sorted)) {
    auto sets = extract_via_cues_parallel(path, sorted, track_numbers, compression, timestamp_scale,
                                          workers, storage);
    if (!sets) return fail(std::move(sets.error()));
    for (auto& [number, display_sets] : *sets) {
      for (DisplaySet& set : display_sets) {
        if (auto r = sink(number, std::move(set)); !r) return r;
      }
    }
    return {};
  }

  // Round by round, so that only two rounds' blocks are in memory at once:
  // the one being read and the one being assembled and handed over.
  TrackAssemblers assemblers(track_numbers);
  std::optional<CueFetcher> fetcher;
  if (storage == Storage::Remote) fetcher.emplace(path);
  std::vector<ParsedBlock> ready;
  const auto hand_over = [&]() -> Result<void> {
    for (ParsedBlock& block : ready) {
      if (auto r = assemblers.push(block, sink); !r) return r;
    }
    return {};
  };
  // The round being read and the one being handed over share the budget.
  // A round cut short by it makes the next rounds that size, so that the
  // workers do not read what is then dropped; rounds grow back after a
  // round that fitted.
  const std::size_t full_round =
      kRoundCuePointsPerWorker * std::clamp<std::size_t>(workers, 1, kMaxWorkers);
  std::size_t round = full_round;
  for (std::size_t begin = 0; begin < sorted.size();) {
    const std::size_t end = round_end(sorted, begin, round);
    auto blocks =
        read_parsed_blocks(path, std::span(sorted).subspan(begin, end - begin), track_numbers,
                           compression, timestamp_scale, workers, kMaxParallelInflatedBytes / 2,
                           fetcher ? &*fetcher : nullptr, hand_over);
    if (!blocks) return fail(std::move(blocks.error()));
    ready = std::move(blocks->blocks);
    round = blocks->consumed < end - begin ? std::max<std::size_t>(blocks->consumed, 1)
                                           : std::min(round * 2, full_round);
    begin += blocks->consumed;
  }
  if (auto r = hand_over(); !r) return r;
  return assemblers.finish(sink);
}

std::optional<MkvExtractorState::ParallelPlan> MkvExtractorState::parallel_plan() const {
  if (returned_ != 0 || !metadata_.cue_points) return std::nullopt;
  const unsigned parallelism = std::thread::hardware_concurrency();
  if (parallelism == 0) return std::nullopt;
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

std::optional<Result<std::vector<TrackDisplaySets>>> MkvExtractorState::try_collect_parallel()
    const {
  auto plan = parallel_plan();
  if (!plan) return std::nullopt;
  auto sets = extract_via_cues_parallel(path_, plan->points, selected_, metadata_.compression,
                                        metadata_.timestamp_scale, plan->workers, plan->storage);
  if (!sets) return Result<std::vector<TrackDisplaySets>>(fail(std::move(sets.error())));
  std::vector<TrackDisplaySets> out;
  for (auto& [number, display_sets] : *sets) {
    const auto info = track_infos_.find(number);
    if (info == track_infos_.end()) continue;
    out.push_back({info->second, std::move(display_sets)});
  }
  return Result<std::vector<TrackDisplaySets>>(std::move(out));
}

std::optional<Result<void>> MkvExtractorState::try_visit_parallel(const TrackVisitor& visit) const {
  auto plan = parallel_plan();
  if (!plan) return std::nullopt;
  const auto to_visitor = [&](std::uint64_t number, DisplaySet&& set) -> Result<void> {
    const auto info = track_infos_.find(number);
    if (info == track_infos_.end()) return {};
    return visit(info->second, std::move(set));
  };
  return stream_via_cues_parallel(path_, plan->points, selected_, metadata_.compression,
                                  metadata_.timestamp_scale, plan->workers, plan->storage,
                                  to_visitor);
}

}  // namespace capsift::mkv
