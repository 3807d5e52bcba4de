/*
 * Scans one byte range of the stream on its own reader. For each selected track it separates the
 * bytes before the first payload unit start, the PES packets completed inside the range, and the
 * packet still open at the range's end. RangeScanner::open reopens the source and sizes the block.
 * scan drives PacketWalk over blocks until the reader passes stop, collecting through a callback
 * into a fresh RangeScan.
 */
#include "m2ts/range_scan.hpp"

#include <algorithm>
#include <utility>

#include "capsift/limits.hpp"

namespace capsift::m2ts {

Result<RangeScanner> RangeScanner::open(const ByteSource& source, PacketFormat format,
                                        std::uint64_t file_size, const SlotTable& slots,
                                        std::size_t tracks, std::uint64_t range_size) {
  auto again = source.reopen();
  if (!again) return fail(std::move(again.error()));
  // Blocks go straight from the file into the scanner's own buffer; the
  // reader's buffer serves only the short reads at a range's end, and is
  // small so that they fetch little beyond it.
  auto reader = io::SeekBufReader::with_capacity(kRangeReaderBuffer, std::move(*again));
  reader.source().advise(ByteSource::Advice::Sequential);
  // The block holds one range plus what a walk may read past it, capped at kRangeBlockSize; e.g. a
  // 1 MiB range still gets a 256 KiB block.
  const auto block_size = static_cast<std::size_t>(
      std::min<std::uint64_t>(kRangeBlockSize, range_size + PacketWalk::kReadPast));
  return RangeScanner(std::move(reader), format, file_size, slots, tracks, block_size);
}

RangeScanner::RangeScanner(io::SeekBufReader reader, PacketFormat format, std::uint64_t file_size,
                           const SlotTable& slots, std::size_t tracks, std::size_t block_size)
    : reader_(std::move(reader)),
      format_(format),
      file_size_(file_size),
      slots_(&slots),
      tracks_(tracks),
      block_size_(block_size),
      block_(std::make_unique_for_overwrite<std::uint8_t[]>(block_size)) {}

RangeScan RangeScanner::scan(std::uint64_t from, std::uint64_t stop) {
  RangeScan out;
  out.origin = from;
  out.next = from;
  out.tracks.resize(tracks_);
  // On a failed seek only the error is filled in; next stays at from and every track edge stays
  // empty.
  if (auto r = reader_.seek_to(from); !r) {
    out.error = std::move(r.error());
    return out;
  }
  PacketWalk walk(format_, file_size_, *slots_);
  const auto on_packet = [&](std::uint16_t slot, std::uint64_t at,
                             std::span<const std::uint8_t, kTsPacketSize> packet) {
    auto split = extract_payload(packet);
    // Packets that extract_payload rejects, or that carry no payload, are passed over rather than
    // failing the scan.
    if (!split || split->payload.empty()) return;
    TrackEdge& track = out.tracks[slot];
    if (split->header.payload_unit_start) {
      // Only the first start is recorded. Each later start completes the previous PES packet,
      // whose segments are tagged with the offset of the packet that completed it.
      if (!track.first_start) track.first_start = at;
      auto segments = track.open.push(true, split->payload);
      if (!segments.empty()) out.done.push_back({at, slot, std::move(segments)});
    } else if (track.first_start) {
      (void)track.open.push(false, split->payload);
    } else {
      // Before any start in the range, payloads belong to a PES packet begun earlier. They are
      // capped at kMaxPesSize like PesReassembler's buffer, so that stitching yields the same
      // bytes.
      const std::size_t take = std::min(kMaxPesSize - track.lead.size(), split->payload.size());
      track.lead.insert(track.lead.end(), split->payload.begin(),
                        split->payload.begin() + static_cast<std::ptrdiff_t>(take));
    }
  };
  const std::span<std::uint8_t> block(block_.get(), block_size_);
  while (reader_.position() < stop) {
    if (auto r = walk.block(reader_, block, stop, on_packet); !r) {
      out.error = std::move(r.error());
      return out;
    }
  }
  out.entry = walk.entry();
  out.next = reader_.position();
  out.gave_up_at = walk.gave_up_at();
  out.cut_at = walk.cut_at();
  return out;
}

}  // namespace capsift::m2ts
