#include "mkv/parallel.hpp"

#include <algorithm>

#include "mkv/cluster.hpp"
#include "mkv/stream.hpp"

namespace capsift::mkv {

std::vector<std::vector<PgsCuePoint>> partition_cue_points(std::span<const PgsCuePoint> cue_points,
                                                           std::size_t workers) {
  std::vector<PgsCuePoint> sorted(cue_points.begin(), cue_points.end());
  std::ranges::stable_sort(sorted, {}, [](const PgsCuePoint& p) {
    return std::pair{p.cluster_position, p.relative_position.value_or(0)};
  });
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

Result<std::vector<PgsBlock>> extract_blocks_for_cues(
    io::SeekBufReader& reader, std::span<const PgsCuePoint> share,
    std::span<const std::uint64_t> track_numbers) {
  ClusterMemo memo;
  std::vector<PgsBlock> blocks;
  for (const PgsCuePoint& point : share) {
    auto found = extract_blocks_for_cue_point(reader, point, track_numbers, memo);
    if (!found) return fail(std::move(found.error()));
    std::ranges::move(*found, std::back_inserter(blocks));
  }
  return blocks;
}

Result<TrackSets> extract_via_cues_parallel(
    const std::filesystem::path& path, std::span<const PgsCuePoint> cue_points,
    std::span<const std::uint64_t> track_numbers,
    const std::unordered_map<std::uint64_t, ContentCompAlgo>& compression,
    std::uint64_t timestamp_scale, std::size_t workers) {
  const auto shares = partition_cue_points(cue_points, std::min(workers, kMaxWorkers));
  // Each worker reads, inflates and splits into segments its own blocks:
  // that is the bulk of the work, and the segments are copied straight out
  // of the worker's inflate buffer. A block that does not decode is dropped.
  struct ParsedBlock {
    std::int64_t timestamp;
    std::uint64_t track_number;
    std::vector<PgsSegment> segments;
  };
  auto per_worker = run_on_workers<std::vector<ParsedBlock>>(
      shares.size(), [&](std::size_t i) -> Result<std::vector<ParsedBlock>> {
        auto reader = io::SeekBufReader::open(path, io::kSmallBuffer);
        if (!reader) return fail(std::move(reader.error()));
        auto blocks = extract_blocks_for_cues(*reader, shares[i], track_numbers);
        if (!blocks) return fail(std::move(blocks.error()));
        BlockDecoder decoder;
        std::vector<ParsedBlock> parsed;
        parsed.reserve(blocks->size());
        for (PgsBlock& block : *blocks) {
          const auto comp = compression.find(block.track_number);
          auto bytes = decode_block_data(decoder, block.data,
                                         comp == compression.end() ? nullptr : &comp->second);
          if (!bytes) continue;
          ParsedBlock& out = parsed.emplace_back(block.timestamp, block.track_number);
          parse_pgs_block(*bytes, block_pts(block.timestamp, timestamp_scale), out.segments);
          block.data = {};
        }
        return parsed;
      });
  if (!per_worker) return fail(std::move(per_worker.error()));

  std::vector<ParsedBlock> blocks;
  for (auto& list : *per_worker) std::ranges::move(list, std::back_inserter(blocks));
  std::ranges::stable_sort(blocks, {}, [](const ParsedBlock& b) {
    return std::pair{b.timestamp, b.track_number};
  });

  struct Track {
    std::uint64_t number;
    DisplaySetAssembler assembler;
    std::vector<DisplaySet> sets;
  };
  std::vector<Track> tracks;
  for (const std::uint64_t number : track_numbers) tracks.push_back({number, {}, {}});
  for (ParsedBlock& block : blocks) {
    const auto track = std::ranges::find(tracks, block.track_number, &Track::number);
    if (track == tracks.end()) continue;
    for (PgsSegment& segment : block.segments) {
      if (auto set = track->assembler.push(std::move(segment))) {
        track->sets.push_back(std::move(*set));
      }
    }
  }

  TrackSets result;
  for (Track& track : tracks) {
    if (!track.sets.empty()) result.emplace_back(track.number, std::move(track.sets));
  }
  return result;
}

std::optional<Result<std::vector<TrackDisplaySets>>> MkvExtractorState::try_collect_parallel()
    const {
  if (returned_ != 0 || !metadata_.cue_points) return std::nullopt;
  const unsigned parallelism = std::thread::hardware_concurrency();
  if (parallelism == 0) return std::nullopt;
  // Only the selected tracks' entries are read: another track's entry could
  // only add a full Cluster scan whose blocks the index names anyway.
  std::vector<PgsCuePoint> points;
  for (const PgsCuePoint& p : *metadata_.cue_points) {
    if (std::ranges::find(selected_, p.track_number) != selected_.end()) points.push_back(p);
  }
  if (points.size() < kMinParallelCuePoints || parallelism < 2) return std::nullopt;
  if (!cues_cover_tracks(points, selected_, announced_counts(), std::nullopt, std::nullopt)) {
    return std::nullopt;
  }
  auto sets = extract_via_cues_parallel(path_, points, selected_, metadata_.compression,
                                        metadata_.timestamp_scale,
                                        std::min<std::size_t>(parallelism, kMaxWorkers));
  if (!sets) return Result<std::vector<TrackDisplaySets>>(fail(std::move(sets.error())));
  std::vector<TrackDisplaySets> out;
  for (auto& [number, display_sets] : *sets) {
    const auto info = track_infos_.find(number);
    if (info == track_infos_.end()) continue;
    out.push_back({info->second, std::move(display_sets)});
  }
  return Result<std::vector<TrackDisplaySets>>(std::move(out));
}

}  // namespace capsift::mkv
