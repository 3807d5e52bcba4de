/*
 * Drives the Matroska demuxer: it reads blocks either at the cue points or by walking Clusters
 * front to back, and turns each track's blocks into display sets. The constructor records each
 * selected track once with its own assembler. The first next_display_set or start_search calls
 * init_source, which keeps the cue path only under MkvStrategy::Auto when cues_cover_tracks holds,
 * and otherwise reopens the input with a large buffer for Cluster mode. next_display_set drains
 * pending_ and calls advance for more; advance reads one cue point or one Cluster per call.
 * process_blocks decodes the blocks and queues finished sets, and at the end finish_tracks flushes
 * each assembler.
 */
#include "mkv/stream.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "capsift/ticks.hpp"
#include "ebml/element.hpp"
#include "ebml/ids.hpp"
#include "mkv/start_search.hpp"

namespace capsift::mkv {

// Milliseconds become nanoseconds (× 1e6) and are divided by the scale in nanoseconds per tick;
// e.g. 1500 ms at scale 1'000'000 is 1500 ticks.
std::uint64_t ms_to_ticks(double ms, std::uint64_t timestamp_scale) {
  return saturating_u64(ms * 1'000'000.0 / static_cast<double>(timestamp_scale));
}

// True only when every selected track has a cue point inside the inclusive range and, where a
// display set count was announced, at least that many cue points in all; otherwise init_source
// falls back to walking Clusters.
bool cues_cover_tracks(std::span<const PgsCuePoint> cue_points,
                       std::span<const std::uint64_t> selected,
                       const std::map<std::uint64_t, std::uint64_t>& announced,
                       std::optional<std::uint64_t> start, std::optional<std::uint64_t> end) {
  struct Coverage {
    std::uint64_t total = 0;
    bool in_range = false;
  };
  std::unordered_map<std::uint64_t, Coverage> coverage;
  // Seeding every selected track means one with no cue point keeps in_range false and makes the
  // result false.
  for (const std::uint64_t track : selected) coverage.try_emplace(track);
  for (const PgsCuePoint& p : cue_points) {
    const auto it = coverage.find(p.track_number);
    if (it == coverage.end()) continue;
    // total counts every cue point of the track whatever its time, since it is compared with the
    // count announced for the track.
    ++it->second.total;
    // Both bounds are inclusive; e.g. start 100, end 200: cue times 100 and 200 count, 201 does
    // not.
    if ((!start || p.time >= *start) && (!end || p.time <= *end)) it->second.in_range = true;
  }
  for (const auto& [track, cover] : coverage) {
    if (!cover.in_range) return false;
    if (auto count = announced.find(track);
        count != announced.end() && cover.total < count->second) {
      return false;
    }
  }
  return true;
}

MatroskaDemuxer::MatroskaDemuxer(io::SeekBufReader reader, MkvMetadata metadata,
                                 std::optional<std::span<const std::uint32_t>> track_ids,
                                 MkvStrategy strategy, Storage storage)
    : metadata_(std::move(metadata)),
      input_(reader.shared_source()),
      reader_(std::move(reader)),
      strategy_(strategy),
      storage_(storage != Storage::Auto ? storage
               : input_->remote()       ? Storage::Remote
                                        : Storage::Local) {
  std::optional<std::unordered_set<std::uint32_t>> wanted;
  if (track_ids) wanted.emplace(track_ids->begin(), track_ids->end());
  for (const MkvPgsTrack& track : metadata_.tracks) {
    // Requested ids are matched against the low 32 bits of the track number.
    const auto low = static_cast<std::uint32_t>(track.track_number);
    if (wanted && !wanted->contains(low)) continue;
    const bool has_cues = metadata_.cued_tracks.contains(track.track_number);
    if (!track_infos_
             .try_emplace(track.track_number,
                          mkv_track_to_info(track, metadata_.frame_counts, has_cues))
             .second) {
      continue;  // a number listed twice is read once
    }
    selected_.push_back(track.track_number);
    assemblers_.emplace(track.track_number, DisplaySetAssembler{held_.get()});
  }
}

void MatroskaDemuxer::set_time_range(std::optional<double> start_ms, std::optional<double> end_ms) {
  start_ms_ = start_ms;
  end_ms_ = end_ms;
}

std::optional<double> MatroskaDemuxer::duration_ms() const {
  if (!metadata_.duration) return std::nullopt;
  return *metadata_.duration * static_cast<double>(metadata_.timestamp_scale) / 1e6;
}

Result<std::unique_ptr<lib::Demuxer>> MatroskaDemuxer::reread(std::uint32_t track_id,
                                                              std::optional<double> from_ms) const {
  // The new demuxer reads through a reopened source with its own small-buffer reader, so this
  // one's reader is not moved; it keeps the strategy and the resolved storage and reads only
  // track_id from from_ms on.
  auto source = input_->reopen();
  if (!source) return fail(std::move(source.error()));
  auto reader = io::SeekBufReader::with_capacity(io::kSmallBuffer, std::move(*source));
  const std::uint32_t ids[] = {track_id};
  auto again =
      std::make_unique<MatroskaDemuxer>(std::move(reader), metadata_, ids, strategy_, storage_);
  again->set_time_range(from_ms, std::nullopt);
  return again;
}

MatroskaDemuxer::Mode MatroskaDemuxer::mode() const {
  // Relies on source_ listing NotStarted, CueSource, ClusterSource and then Exhausted, in that
  // order.
  switch (source_.index()) {
    case 0:
      return Mode::NotStarted;
    case 1:
      return Mode::Cues;
    case 2:
      return Mode::Clusters;
    default:
      return Mode::Exhausted;
  }
}

std::map<std::uint64_t, std::uint64_t> MatroskaDemuxer::announced_counts() const {
  std::map<std::uint64_t, std::uint64_t> counts;
  for (const auto& [track, info] : track_infos_) {
    if (info.display_set_count) counts.emplace(track, *info.display_set_count);
  }
  return counts;
}

Result<void> MatroskaDemuxer::init_source() {
  // Without a first Cluster position neither mode has anywhere to read; Exhausted makes later
  // calls end the stream.
  if (!metadata_.segment.first_cluster_position) {
    source_ = Exhausted{};
    return fail(PgsError::invalid_mkv("no Clusters found"));
  }
  const std::uint64_t scale = metadata_.timestamp_scale;
  std::optional<std::uint64_t> start, end;
  if (start_ms_) start = ms_to_ticks(*start_ms_, scale);
  if (end_ms_) end = ms_to_ticks(*end_ms_, scale);

  if (strategy_ == MkvStrategy::Auto && metadata_.cue_points &&
      cues_cover_tracks(*metadata_.cue_points, selected_, announced_counts(), start, end)) {
    CueSource cues;
    // Only cue points of selected tracks within the inclusive range are kept, in their Cues order.
    for (const PgsCuePoint& p : *metadata_.cue_points) {
      if (!track_infos_.contains(p.track_number)) continue;
      if ((start && p.time < *start) || (end && p.time > *end)) continue;
      cues.points.push_back(p);
    }
    source_ = std::move(cues);
    reader_.note_waits();
    return {};
  }
  return start_cluster_mode();
}

Result<void> MatroskaDemuxer::start_cluster_mode() {
  // Cluster mode replaces reader_ with a large-buffer reader over a freshly reopened source.
  auto again = input_->reopen();
  if (!again) {
    source_ = Exhausted{};
    return fail(std::move(again.error()));
  }
  reader_ = io::SeekBufReader::with_capacity(io::kLargeBuffer, std::move(*again));
  source_ = ClusterSource{*metadata_.segment.first_cluster_position, metadata_.segment.end};
  return {};
}

std::optional<seek::StartSearch> MatroskaDemuxer::start_search(double start_ms) {
  if (std::holds_alternative<NotStarted>(source_)) {
    if (auto r = init_source(); !r) {
      failed_ = std::move(r.error());
      return std::nullopt;
    }
  }
  const auto* clusters = std::get_if<ClusterSource>(&source_);
  // A search is offered only in Cluster mode, before streaming has begun and when a Duration is
  // known; on the cue path the range already filtered the cue points.
  if (!clusters || clusters->streaming || !metadata_.duration) return std::nullopt;
  // Duration is a float of ticks; truncated like the range bounds.
  const std::uint64_t duration = ms_to_ticks(*metadata_.duration, 1'000'000);
  // A zero Duration leaves nothing to interpolate by, so no search is made.
  if (duration == 0) return std::nullopt;
  return cluster_search(
      reader_, clusters->offset, clusters->end, ms_to_ticks(start_ms, metadata_.timestamp_scale),
      duration, [this](std::uint64_t offset) { std::get<ClusterSource>(source_).offset = offset; });
}

std::optional<Result<TrackDisplaySet>> MatroskaDemuxer::next_display_set() {
  if (std::holds_alternative<NotStarted>(source_)) {
    if (auto r = init_source(); !r) return Result<TrackDisplaySet>(fail(std::move(r.error())));
  }
  // A failure start_search recorded while starting the source is returned once, then cleared.
  if (failed_) return Result<TrackDisplaySet>(fail(*std::exchange(failed_, std::nullopt)));
  for (;;) {
    // Queued display sets go out before anything more is read, so a step that completes several is
    // drained first.
    if (auto item = pending_.take()) {
      ++returned_;
      return Result<TrackDisplaySet>(std::move(*item));
    }
    auto step = advance();
    // No step left means the source is exhausted with nothing pending: the end of the stream.
    if (!step) return std::nullopt;
    if (!*step) return Result<TrackDisplaySet>(fail(std::move(step->error())));
  }
}

std::optional<Result<void>> MatroskaDemuxer::advance() {
  if (auto* cues = std::get_if<CueSource>(&source_)) {
    // Past the last cue point the assemblers are flushed and the source becomes Exhausted.
    if (cues->next >= cues->points.size()) return finish_tracks();
    cues->read_ahead.before(reader_, cues->points, cues->next);
    const PgsCuePoint& point = cues->points[cues->next++];
    auto blocks = extract_blocks_for_cue_point(reader_, point, selected_, cues->memo);
    if (!blocks) {
      source_ = Exhausted{};
      return Result<void>(fail(std::move(blocks.error())));
    }
    process_blocks(*blocks);
    return Result<void>{};
  }
  auto* clusters = std::get_if<ClusterSource>(&source_);
  if (!clusters) return std::nullopt;
  const auto stop = [&](PgsError error) {
    source_ = Exhausted{};
    return std::optional<Result<void>>(fail(std::move(error)));
  };
  // A cut seen in the previous Cluster ends the reading only now, after that Cluster's display
  // sets were queued and handed out.
  if (cut_) return stop(*std::exchange(cut_, std::nullopt));
  if (!clusters->streaming) {
    // From the start Cluster on, the file is read front to back: a longer
    // read-ahead keeps the disk streaming.
    reader_.source().advise(ByteSource::Advice::Sequential);
    clusters->streaming = true;
  }
  auto file_size = reader_.source().size();
  if (!file_size) return stop(std::move(file_size.error()));
  for (;;) {
    if (clusters->offset >= clusters->end) break;
    if (auto r = reader_.seek_to(clusters->offset); !r) return stop(std::move(r.error()));
    const std::uint64_t element_start = clusters->offset;
    auto header = ebml::read_element_header(reader_);
    if (!header) {
      // A read failure is reported as is; any other header failure ends the walk, unless the
      // Segment claims more bytes than the file has.
      if (io::is_read_failure(header.error())) return stop(std::move(header.error()));
      // The end of the file, or data that is no element; but a Segment that
      // declares more bytes than the file holds was cut.
      if (clusters->end != ebml::kUnknownSize && clusters->end > *file_size) {
        return stop(
            io::cut_short("Segment", metadata_.segment.data_start, clusters->end, *file_size));
      }
      break;
    }
    const std::uint64_t data_start = reader_.position();
    if (header->id == ebml::id::kCluster) {
      auto scan = scan_cluster(reader_, data_start, header->size, selected_, true);
      if (!scan) return stop(std::move(scan.error()));
      // One Cluster per call: the offset moves past it, so the next call resumes at the following
      // element.
      clusters->offset = scan->end;
      // The display sets before a cut are handed out first; the cut then
      // ends the reading.
      if (scan->cut) cut_ = io::cut_short("Cluster", element_start, scan->end, *file_size);
      process_blocks(scan->blocks);
      return Result<void>{};
    }
    // An unknown-size element, or one whose end would overflow, cannot be sought over, so the walk
    // ends and the tracks are flushed.
    if (header->size == ebml::kUnknownSize || header->size > UINT64_MAX - data_start) break;
    clusters->offset = data_start + header->size;
    // E.g. offset 10'000 with a file of 8'000 bytes: an element claiming to run past the file is
    // reported as cut rather than sought over.
    if (clusters->offset > *file_size) {
      return stop(io::cut_short("Element 0x" + ebml::hex_id(header->id), element_start,
                                clusters->offset, *file_size));
    }
    // Cues, Tags, Void and the like hold no blocks: sought over, never read,
    // however large they say they are.
    if (auto r = reader_.skip(header->size); !r) return stop(std::move(r.error()));
  }
  return finish_tracks();
}

std::optional<Result<void>> MatroskaDemuxer::finish_tracks() {
  source_ = Exhausted{};
  for (const std::uint64_t track : selected_) {
    // Each assembler's last open display set is completed here, queued in selected_ order.
    auto set = assemblers_.at(track).finish();
    if (!set) continue;
    const PgsTrackInfo& info = track_infos_.at(track);
    pending_.push(TrackDisplaySet{info.track_id, info.language, info.container, std::move(*set)});
  }
  // Nothing flushed ends the stream at once; otherwise next_display_set hands out the flushed
  // sets, and the next advance finds Exhausted.
  if (pending_.empty()) return std::nullopt;
  return Result<void>{};
}

void MatroskaDemuxer::process_blocks(std::vector<PgsBlock>& blocks) {
  for (PgsBlock& block : blocks) {
    const auto comp = metadata_.compression.find(block.track_number);
    auto bytes = decode_block_data(decoder_, block.data,
                                   comp == metadata_.compression.end() ? nullptr : &comp->second);
    if (!bytes) continue;  // a block that does not decode is dropped
    auto assembler = assemblers_.find(block.track_number);
    if (assembler == assemblers_.end()) continue;
    // completed_ is reused across blocks, so it is cleared to queue only the sets this block
    // completed.
    completed_.clear();
    process_pgs_block(*bytes, block_pts(block.timestamp, metadata_.timestamp_scale),
                      assembler->second, completed_);
    const auto info = track_infos_.find(block.track_number);
    // A block of an unlisted track was already skipped above, so this only guards the lookup.
    if (info == track_infos_.end()) continue;
    for (DisplaySet& set : completed_) {
      pending_.push(TrackDisplaySet{info->second.track_id, info->second.language,
                                    info->second.container, std::move(set)});
    }
  }
}

}  // namespace capsift::mkv
