#include "m2ts/stream.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "m2ts/pts_scan.hpp"

namespace capsift::m2ts {

namespace {

std::uint64_t since(std::uint64_t t, std::uint64_t origin) {
  return t > origin ? t - origin : 0;
}

bool selected(std::optional<std::span<const std::uint32_t>> ids, std::uint16_t pid) {
  return !ids || std::ranges::find(*ids, std::uint32_t{pid}) != ids->end();
}

}  // namespace

M2tsExtractorState::M2tsExtractorState(M2tsMetadata metadata, io::SeekBufReader reader,
                                       ContainerFormat container_format,
                                       std::optional<std::span<const std::uint32_t>> track_ids)
    : reader_(std::move(reader)),
      format_(metadata.packet_format),
      container_format_(container_format),
      start_pts_(metadata.start_pts),
      end_pts_(metadata.end_pts),
      file_size_(metadata.file_size),
      block_(std::make_unique_for_overwrite<std::uint8_t[]>(kReadBlockSize)) {
  slot_of_pid_.fill(kNotSelected);
  for (const std::uint16_t pid : metadata.pids) {
    if (!selected(track_ids, pid) || slot_of_pid_[pid & 0x1FFF] != kNotSelected) continue;
    slot_of_pid_[pid & 0x1FFF] = static_cast<std::uint16_t>(tracks_.size());
    tracks_.push_back({pid, std::nullopt, {}, {}});
  }
  // A PID listed twice is described by its last listing.
  for (M2tsPgsTrack& track : metadata.tracks) {
    const std::uint16_t slot = slot_of_pid_[track.pid & 0x1FFF];
    if (slot != kNotSelected) tracks_[slot].language = std::move(track.language);
  }
}

std::optional<Result<TrackDisplaySet>> M2tsExtractorState::next_display_set() {
  for (;;) {
    if (!pending_.empty()) {
      TrackDisplaySet next = std::move(pending_.front());
      pending_.pop_front();
      return next;
    }
    if (finished_) return std::nullopt;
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

Result<void> M2tsExtractorState::read_block() {
  const std::size_t prefix = prefix_size(format_);
  const std::size_t size = packet_size(format_);
  const std::uint64_t start = reader_.position();
  if (file_size_ - start < size) return reader_.seek_to(file_size_);  // a partial packet

  const auto length =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size_ - start, kReadBlockSize));
  const std::span<std::uint8_t> block(block_.get(), length);
  if (auto r = reader_.read_exact(block); !r) return r;

  std::size_t o = 0;
  if (block[prefix] != kSyncByte) {
    const auto grid = length > prefix + size ? find_packet_grid(block, format_) : std::nullopt;
    if (!grid) return recover_from(start);
    o = *grid;
  }
  while (o + size <= length) {
    if (block[o + prefix] != kSyncByte) {
      const auto grid =
          length - o > prefix + size ? find_packet_grid(block, format_, o + 1) : std::nullopt;
      if (!grid) return recover_from(start + o);
      o = *grid;
      continue;
    }
    const std::uint8_t* ts = block.data() + o + prefix;
    const std::uint16_t slot = slot_of_pid_[packet_pid({ts, 3})];
    if (slot != kNotSelected) {
      process_packet(tracks_[slot],
                     std::span<const std::uint8_t, kTsPacketSize>(ts, kTsPacketSize));
    }
    o += size;
  }
  // The incomplete packet at the end of the block is read again, whole,
  // with the next block.
  if (o != length) return reader_.seek_to(start + o);
  return {};
}

void M2tsExtractorState::process_packet(Track& track,
                                        std::span<const std::uint8_t, kTsPacketSize> packet) {
  auto split = extract_payload(packet);
  if (!split || split->payload.empty()) return;
  auto segments = track.pes.push(split->header.payload_unit_start, split->payload);
  if (!segments.empty()) deliver(track, std::move(segments));
}

void M2tsExtractorState::deliver(Track& track, std::vector<PgsSegment> segments) {
  for (PgsSegment& segment : segments) {
    segment.pts = since(segment.pts, start_pts_);
    segment.dts = since(segment.dts, start_pts_);
    if (auto set = track.assembler.push(std::move(segment))) {
      pending_.push_back({track.pid, track.language, container_format_, std::move(*set)});
    }
  }
}

Result<void> M2tsExtractorState::recover_from(std::uint64_t failed_at) {
  const std::uint64_t from = failed_at + 1;
  if (auto r = reader_.seek_to(from); !r) return r;
  const std::uint64_t limit = file_size_ > from ? std::min(file_size_ - from, kResyncLimit) : 0;
  auto found = resync(reader_, format_, limit);
  if (!found) return fail(std::move(found.error()));
  // Nothing within reach: the rest of the file is given up.
  if (!*found) return reader_.seek_to(file_size_);
  return {};
}

void M2tsExtractorState::flush() {
  for (Track& track : tracks_) {
    // A display set still open is handed on only when the input did not
    // end inside its last PES packet.
    const bool whole = !track.pes.started() || track.pes.whole();
    if (track.pes.started()) deliver(track, track.pes.emit());
    if (!whole) continue;
    if (auto set = track.assembler.finish()) {
      pending_.push_back({track.pid, track.language, container_format_, std::move(*set)});
    }
  }
  finished_ = true;
}

std::optional<std::uint64_t> M2tsExtractorState::probe_pts(std::uint64_t offset) {
  const std::size_t size = packet_size(format_);
  if (offset > file_size_ || file_size_ - offset < size) return std::nullopt;
  const auto length =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size_ - offset, seek::kProbeWindow));
  const std::span<std::uint8_t> block(block_.get(), length);
  if (!reader_.read_exact(block)) return std::nullopt;
  return first_pts_in_block(block, format_);
}

void M2tsExtractorState::set_time_range(std::optional<double> start_ms,
                                        std::optional<double> /*end_ms*/) {
  if (!start_ms || !end_pts_ || *end_pts_ <= start_pts_) return;
  const std::size_t size = packet_size(format_);
  const std::uint64_t offset = seek::saturating_u64(*start_ms * 90.0);
  const std::uint64_t target = offset > std::numeric_limits<std::uint64_t>::max() - start_pts_
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : start_pts_ + offset;
  const std::uint64_t estimate = seek::interpolate(file_size_, offset, *end_pts_ - start_pts_);

  // The furthest probe whose first time stamp does not pass the target,
  // probing at packet boundaries.
  const auto best =
      seek::start_offset(seek::SearchBracket{.lo = 0, .hi = estimate}, [&](std::uint64_t mid) {
        const std::uint64_t probe = mid - mid % size;
        if (!reader_.seek_to(probe)) return seek::ProbeResult::stop();
        const auto pts = probe_pts(probe);
        if (pts && *pts <= target) return seek::ProbeResult::before(mid);
        return seek::ProbeResult::not_before();
      });
  std::uint64_t resume = seek::back_off(best.value_or(0), kSeekResolution);
  resume -= resume % size;
  (void)reader_.seek_to(resume);
}

}  // namespace capsift::m2ts
