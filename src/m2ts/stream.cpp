/*
 * Reads the PGS display sets of the selected PIDs out of a transport stream and hands them out one
 * at a time through next_display_set. The constructor builds a PID-indexed slot table that maps
 * each selected PID to its entry in tracks_. On one thread, read_block walks the file block by
 * block and feeds each selected packet to process_packet. Otherwise read_round scans byte ranges
 * in parallel and stitch joins them back in file order. Both paths go through deliver, then the
 * track's assembler, then hand_on, which queues sets in pending_. start_search must run before the
 * first next_display_set call, because that call sets decided_ and fixes scan_begin_.
 */
#include "m2ts/stream.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "capsift/threads.hpp"
#include "io/reader.hpp"
#include "lib/workers.hpp"
#include "m2ts/pts_scan.hpp"

namespace capsift::m2ts {

namespace {

// Subtraction floored at 0: since(100, 150) gives 0, and since(250, 150) gives 100.
std::uint64_t since(std::uint64_t t, std::uint64_t origin) {
  return t > origin ? t - origin : 0;
}

// No id list selects every PID; the PID is widened to 32 bits to compare against the ids.
bool selected(std::optional<std::span<const std::uint32_t>> ids, std::uint16_t pid) {
  return !ids || std::ranges::find(*ids, std::uint32_t{pid}) != ids->end();
}

PgsError worker_panicked() {
  return PgsError::invalid_ts("worker thread panicked");
}

}  // namespace

TransportStreamDemuxer::TransportStreamDemuxer(
    M2tsMetadata metadata, io::SeekBufReader reader, ContainerFormat container_format,
    std::optional<std::span<const std::uint32_t>> track_ids, ScanPlan plan, ReadingTimes times)
    : metadata_(std::move(metadata)),
      reader_(std::move(reader)),
      format_(metadata_.packet_format),
      container_format_(container_format),
      clip_times_(times.clip_times),
      origin_(times.clip_times ? 0 : metadata_.start_pts),
      note_(std::move(times.note)),
      file_size_(metadata_.file_size),
      slot_of_pid_(std::make_unique<SlotTable>()),
      block_(std::make_unique_for_overwrite<std::uint8_t[]>(kReadBlockSize)),
      walk_(format_, file_size_, *slot_of_pid_),
      head_end_(reader_.position()),
      scan_begin_(reader_.position()),
      plan_(plan) {
  SlotTable& slots = *slot_of_pid_;
  slots.fill(kNotSelected);
  for (const std::uint16_t pid : metadata_.pids) {
    // Masking to the 13 PID bits keeps the index below 8192. A PID listed twice in metadata_.pids
    // gets one track, the one made at its first listing.
    if (!selected(track_ids, pid) || slots[pid & 0x1FFF] != kNotSelected) continue;
    // A slot is the track's index in tracks_, so tracks keep the order of metadata_.pids.
    slots[pid & 0x1FFF] = static_cast<std::uint16_t>(tracks_.size());
    tracks_.push_back({pid, std::nullopt, {}, {}, false, false});
  }
  // A PID listed twice is described by its last listing.
  for (const M2tsPgsTrack& track : metadata_.tracks) {
    // Tracks whose PID was not selected map to kNotSelected and keep no language.
    const std::uint16_t slot = slots[track.pid & 0x1FFF];
    if (slot != kNotSelected) tracks_[slot].language = track.language;
  }
}

Result<std::unique_ptr<lib::Demuxer>> TransportStreamDemuxer::reread(
    std::uint32_t track_id, std::optional<double> /*from_ms*/) const {
  // The new reading gets its own source, so it does not move this reading's reader.
  auto source = reader_.shared_source()->reopen();
  if (!source) return fail(std::move(source.error()));
  auto reader = io::SeekBufReader::with_capacity(io::kLargeBuffer, std::move(*source));
  // The new reading starts at the body, wherever this reading now stands.
  if (auto r = reader.seek_to(head_end_); !r) return fail(std::move(r.error()));
  reader.source().advise(ByteSource::Advice::Sequential);
  const std::uint32_t ids[] = {track_id};
  // A look back reads a little before a start time: one thread, block by
  // block, never a round ahead.
  auto again = std::make_unique<TransportStreamDemuxer>(
      metadata_, std::move(reader), container_format_, ids, ScanPlan{.ranges = 1},
      ReadingTimes{clip_times_, nullptr});
  return again;
}

// An explicit plan is only capped. Otherwise an end time or a short body gives one range. For
// example, a body under 2 * kMinScanRangeSize reads on one thread, whatever the thread budget.
std::size_t TransportStreamDemuxer::ranges_to_use() const {
  if (plan_.ranges != 0) return std::min(plan_.ranges, kMaxScanRanges);
  const std::uint64_t body = file_size_ > scan_begin_ ? file_size_ - scan_begin_ : 0;
  if (has_end_ || body < 2 * kMinScanRangeSize) return 1;
  return std::clamp<std::size_t>(thread_count(plan_.threads), 1, kMaxScanRanges);
}

std::optional<Result<TrackDisplaySet>> TransportStreamDemuxer::next_display_set() {
  // The path is fixed on the first call, so a seek made by the start search before it becomes
  // scan_begin_.
  if (!decided_) {
    decided_ = true;
    scan_begin_ = reader_.position();
    next_ = scan_begin_;
    ranged_ = ranges_to_use() > 1;
  }
  for (;;) {
    // Queued display sets come out before any error, so the sets completed before a failure or a
    // cut are never lost.
    if (auto next = pending_.take()) return std::move(*next);
    if (finished_) {
      if (cut_) return Result<TrackDisplaySet>(fail(*std::exchange(cut_, std::nullopt)));
      return std::nullopt;
    }
    if (ranged_) {
      if (!ended_) {
        // A failed round is kept in deferred_ rather than returned, because the round before it
        // still waits in ready_ to be stitched.
        if (auto r = read_round(); !r) {
          deferred_ = std::move(r.error());
          ended_ = true;
        }
        continue;
      }
      // Once the last round is stitched, the error waits until pending_ has drained. Without an
      // error, flush ends the reading.
      stitch_ready();
      if (deferred_) {
        if (!pending_.empty()) continue;
        finished_ = true;
        return Result<TrackDisplaySet>(fail(std::move(*deferred_)));
      }
      flush();
      continue;
    }
    // The single-thread walk stops at the file size that the metadata pass measured, not at the
    // source's end.
    if (reader_.position() >= file_size_) {
      flush();
      continue;
    }
    if (auto step = read_block(); !step) {
      finished_ = true;
      return Result<TrackDisplaySet>(fail(std::move(step.error())));
    }
  }
}

Result<void> TransportStreamDemuxer::read_block() {
  // The walk fills block_ and calls back once per packet of a selected PID, with its slot; the
  // packet's file offset is not used.
  return walk_.block(reader_, std::span(block_.get(), kReadBlockSize), file_size_,
                     [this](std::uint16_t slot, std::uint64_t,
                            std::span<const std::uint8_t, kTsPacketSize> packet) {
                       process_packet(tracks_[slot], packet);
                     });
}

Result<void> TransportStreamDemuxer::read_round() {
  // When the walk already stands at the end, there is nothing to scan and the round only marks the
  // end.
  if (next_ >= file_size_) {
    ended_ = true;
    return {};
  }
  const std::size_t ranges = ranges_to_use();
  const std::size_t size = packet_size(format_);
  // Each range holds at least one packet, even when plan_.range_size is smaller.
  const std::uint64_t range_size = std::max<std::uint64_t>(plan_.range_size, size);
  // Scanners are opened once, on the first round, and reused by every later round.
  if (scanners_.empty()) {
    for (std::size_t i = 0; i < ranges; ++i) {
      auto scanner = RangeScanner::open(reader_.source(), format_, file_size_, *slot_of_pid_,
                                        tracks_.size(), range_size);
      if (!scanner) return fail(std::move(scanner.error()));
      scanners_.push_back(std::move(*scanner));
    }
  }
  // Consecutive ranges of whole packets from where the walk stands; the
  // last one takes what is left of the round.
  const std::uint64_t begin = next_;
  const std::uint64_t end =
      file_size_ - begin > ranges * range_size ? begin + ranges * range_size : file_size_;
  std::uint64_t share = (end - begin) / ranges;
  // The share is rounded down to whole packets. For example, 1000 bytes, 4 ranges and 192-byte
  // packets give a share of 250, cut to 192, so the ranges are [0,192), [192,384), [384,576) and
  // [576,1000).
  share -= share % size;
  // A share of 0 (say 300 bytes over 4 ranges gives 75, cut to 0) scans the whole remainder as one
  // range.
  const std::size_t count = share == 0 ? 1 : ranges;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cuts(count);
  for (std::size_t i = 0; i < count; ++i) {
    cuts[i] = {begin + i * share, i + 1 == count ? end : begin + (i + 1) * share};
  }

  // The calling thread stitches the round before and then scans the first
  // range itself, while workers scan the others.
  RangeScan first;
  auto others = lib::run_on_workers<RangeScan>(
      count - 1, count - 1,
      [&](std::size_t i) -> Result<RangeScan> {
        // Worker i scans range i + 1 with scanner i + 1. Scanner 0 is reserved for the calling
        // thread.
        return scanners_[i + 1].scan(cuts[i + 1].first, cuts[i + 1].second);
      },
      [&]() -> Result<void> {
        // Assembling the previous round here overlaps it with the workers' scans of this round.
        stitch_ready();
        first = scanners_[0].scan(cuts[0].first, cuts[0].second);
        return {};
      },
      &worker_panicked);
  // A worker failure abandons this round. The previous round was already stitched by the callback
  // above.
  if (!others) return fail(std::move(others.error()));
  std::vector<RangeScan>& scans = *others;
  scans.insert(scans.begin(), std::move(first));

  // A range is kept when the walk that came out of the one before it
  // stands where it began; otherwise it is walked again from there, here.
  for (std::size_t i = 0; i < count; ++i) {
    if (next_ >= file_size_) break;
    if (next_ >= cuts[i].second) continue;  // the walk jumped over it
    RangeScan& scan = scans[i];
    // The range is rescanned on this thread with scanner 0, from where the walk really stands to
    // the range's end.
    if (!scan.joins(next_)) scan = scanners_[0].scan(next_, cuts[i].second);
    // Ranges already pushed to ready_ are stitched before this error comes out.
    if (scan.error) return fail(std::move(*scan.error));
    next_ = scan.next;
    // The latest range to give up or to meet a cut overwrites the earlier one, so the last one is
    // what flush and bytes_read see.
    if (scan.gave_up_at) gave_up_at_ = scan.gave_up_at;
    if (scan.cut_at) cut_at_ = scan.cut_at;
    ready_.push_back(std::move(scan));
  }
  if (next_ >= file_size_) ended_ = true;
  return {};
}

void TransportStreamDemuxer::stitch_ready() {
  for (RangeScan& scan : ready_) stitch(scan);
  ready_.clear();
}

// The carried PES of each track is completed at that track's first start in the range. Completions
// from all tracks are ordered by file offset, so that deliver sees them in the same order as the
// one-thread walk.
void TransportStreamDemuxer::stitch(RangeScan& scan) {
  // Each track's first start in the range completes the PES packet carried
  // from the ranges before; it falls among the range's own completions by
  // file offset.
  std::vector<std::pair<std::uint64_t, std::uint16_t>> starts;
  for (std::uint16_t slot = 0; slot < scan.tracks.size(); ++slot) {
    TrackEdge& edge = scan.tracks[slot];
    Track& track = tracks_[slot];
    // The lead is continuation payload (no unit start) that extends the PES carried from earlier
    // ranges; push's result is discarded.
    if (!edge.lead.empty()) (void)track.pes.push(false, edge.lead);
    if (edge.first_start) starts.emplace_back(*edge.first_start, slot);
  }
  // Sorting by offset, then slot, puts the carried completions in file order.
  std::ranges::sort(starts);
  auto start = starts.begin();
  const auto complete_carried = [&] {
    Track& track = tracks_[start->second];
    if (track.pes.started()) deliver(track, track.pes.emit());
    // After its first start the track continues with the PES left open at the range's end, ready
    // for the next range's lead.
    track.pes = std::move(scan.tracks[start->second].open);
    ++start;
  };
  for (PesDone& done : scan.done) {
    while (start != starts.end() && start->first < done.at) complete_carried();
    deliver(tracks_[done.slot], std::move(done.segments));
  }
  while (start != starts.end()) complete_carried();
}

void TransportStreamDemuxer::process_packet(Track& track,
                                            std::span<const std::uint8_t, kTsPacketSize> packet) {
  auto split = extract_payload(packet);
  // Packets that fail to split (no sync byte, oversized adaptation field) and packets without
  // payload are dropped without an error.
  if (!split || split->payload.empty()) return;
  auto segments = track.pes.push(split->header.payload_unit_start, split->payload);
  if (!segments.empty()) deliver(track, std::move(segments));
}

void TransportStreamDemuxer::deliver(Track& track, std::vector<PgsSegment> segments) {
  for (PgsSegment& segment : segments) {
    // A display set stands where its PCS does; with clip times origin_ is
    // 0 and nothing lies before it.
    if (segment.segment_type == SegmentType::Pcs) track.before_start = segment.pts < origin_;
    // For example, with origin_ 90000, a PTS of 90900 becomes 900 and a DTS of 80000 becomes 0.
    segment.pts = since(segment.pts, origin_);
    segment.dts = since(segment.dts, origin_);
    if (auto set = track.assembler.push(std::move(segment))) hand_on(track, std::move(*set));
  }
}

void TransportStreamDemuxer::hand_on(Track& track, DisplaySet set) {
  if (track.before_start) {
    // Each track gets at most one note. noted is set even when no note callback is installed.
    if (!track.noted && note_) {
      note_("track " + std::to_string(track.pid) +
            ": display sets before the clip's presentation start are left out; they cannot "
            "show on the disc's timeline");
    }
    track.noted = true;
    return;
  }
  pending_.push({track.pid, track.language, container_format_, std::move(set)});
}

void TransportStreamDemuxer::flush() {
  for (Track& track : tracks_) {
    // A display set still open is handed on only when the input did not
    // end inside its last PES packet.
    const bool whole = !track.pes.started() || track.pes.whole();
    // whole was taken before this emit, so it reflects the PES as the input left it.
    if (track.pes.started()) deliver(track, track.pes.emit());
    if (!whole) continue;
    if (auto set = track.assembler.finish()) hand_on(track, std::move(*set));
  }
  finished_ = true;
  // A file cut inside a packet, as a Matroska file cut inside an element.
  const std::optional<std::uint64_t> cut = ranged_ ? cut_at_ : walk_.cut_at();
  if (cut) {
    // The error covers the packet from the cut to one packet size past it, measured against the
    // file size.
    cut_ = io::cut_short("Packet", *cut, *cut + packet_size(format_), file_size_);
  }
}

std::uint64_t TransportStreamDemuxer::bytes_read() const {
  // The union of all spans read. For example, (0,100), (50,300) and (500,600) sort and merge to
  // 100 + 200 + 100 = 400 bytes.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans = probes_;
  spans.emplace_back(0, head_end_);
  if (metadata_.tail_from) spans.emplace_back(*metadata_.tail_from, file_size_);
  const std::optional<std::uint64_t> gave_up = ranged_ ? gave_up_at_ : walk_.gave_up_at();
  if (decided_) {
    std::uint64_t walked = position();
    // Bytes after the point where the scan gave up are not counted as walked.
    if (gave_up) walked = std::min(walked, *gave_up);
    spans.emplace_back(scan_begin_, std::max(scan_begin_, walked));
  }
  std::ranges::sort(spans);
  std::uint64_t total = 0, reached = 0;
  for (auto [from, to] : spans) {
    to = std::min(to, file_size_);
    // Starting at reached skips any overlap with spans already counted.
    from = std::max(from, reached);
    if (to > from) {
      total += to - from;
      reached = to;
    }
  }
  return total;
}

std::optional<std::uint64_t> TransportStreamDemuxer::probe_pts(std::uint64_t offset) {
  const std::size_t size = packet_size(format_);
  // At least one whole packet must lie after the offset. The first test prevents the subtraction
  // from wrapping.
  if (offset > file_size_ || file_size_ - offset < size) return std::nullopt;
  const auto length =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size_ - offset, seek::kProbeWindow));
  const std::span<std::uint8_t> block(block_.get(), length);
  // The read starts at the reader's current position; the probe lambda seeks to the offset first.
  if (!reader_.read_exact(block)) return std::nullopt;
  probes_.emplace_back(offset, offset + length);
  return first_pts_in_block(block, format_);
}

std::optional<seek::StartSearch> TransportStreamDemuxer::start_search(double start_ms) {
  const std::uint64_t start_pts = metadata_.start_pts;
  const std::optional<std::uint64_t> end_pts = metadata_.end_pts;
  // Once the reading has begun, the reader can no longer be moved. Without an end PTS above the
  // start, there is nothing to interpolate.
  if (decided_ || !end_pts || *end_pts <= start_pts) return std::nullopt;
  const std::size_t size = packet_size(format_);
  // Time stamps count 90 kHz ticks, which is 90 per millisecond.
  const std::uint64_t at = seek::saturating_u64(start_ms * 90.0);
  // Saturating add. For example, start_ms 1000 gives 90000 ticks, and with origin_ = start_pts =
  // 1000000 the target is 1090000.
  const std::uint64_t target = at > std::numeric_limits<std::uint64_t>::max() - origin_
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : origin_ + at;
  const std::uint64_t offset = since(target, start_pts);
  // The byte offset is estimated in proportion to the target's place between the start and end
  // PTS; the search brackets [0, estimate].
  const std::uint64_t estimate = seek::interpolate(file_size_, offset, *end_pts - start_pts);
  // The furthest probe whose first time stamp does not pass the target.
  return seek::StartSearch{
      .bracket = {.lo = 0, .hi = estimate},
      .probe =
          [this, size, target](std::uint64_t mid) {
            // The probe is aligned down to a packet boundary. For example, mid 1000 with 192-byte
            // packets probes 960.
            const std::uint64_t probe = mid - mid % size;
            if (!reader_.seek_to(probe)) return seek::ProbeResult::stop();
            const auto pts = probe_pts(probe);
            // Without a readable PTS the probe counts as not before the target, which narrows the
            // search towards the file's start.
            if (pts && *pts <= target) return seek::ProbeResult::before(mid);
            return seek::ProbeResult::not_before();
          },
      .margin = kSeekResolution,
      .align = size,
      .begin = [this](std::uint64_t resume) { (void)reader_.seek_to(resume); }};
}

}  // namespace capsift::m2ts
