/*
 * Implements SupDemuxer. next_display_set reads each header, decodes it, reads its payload through
 * read_segment_body and pushes the segment into the assembler until a set completes, then tags it
 * as track 0. Once an error or the end is met, done_ stops all further reads, and started_ makes
 * start_search refuse after the first step. copy_sup, count and walk_framing each work from the
 * shared source with their own reader, so they do not move reader_.
 */
#include "sup/stream.hpp"

#include <utility>

#include "check/sup_walk.hpp"
#include "sup/copy.hpp"

namespace capsift::sup {
namespace {

// A .sup file holds one track: id 0, no language.
Result<TrackDisplaySet> as_item(DisplaySet set) {
  return TrackDisplaySet{0, std::nullopt, ContainerFormat::Sup, std::move(set)};
}

}  // namespace

SupDemuxer::SupDemuxer(io::SeekBufReader reader, std::optional<double> start_ms,
                       std::optional<double> end_ms)
    : reader_(std::move(reader)), start_ms_(start_ms), end_ms_(end_ms) {
  // When the source reports no size, file_size_ stays empty. The payload bound check is then
  // skipped, and start_search returns nothing.
  if (auto size = reader_.source().size()) file_size_ = *size;
}

Result<std::unique_ptr<lib::Demuxer>> SupDemuxer::reread(std::uint32_t,
                                                         std::optional<double> from_ms) const {
  // The track id is ignored, as only track 0 exists. The new demuxer reads its own reopened source
  // and starts at from_ms with no end.
  auto source = reader_.shared_source()->reopen();
  if (!source) return fail(std::move(source.error()));
  return std::make_unique<SupDemuxer>(
      io::SeekBufReader::with_capacity(io::kSmallBuffer, std::move(*source)), from_ms);
}

Result<SupWritten> SupDemuxer::copy_sup(int out_fd) const {
  // An input fault arrives inside input_error with the sets before it. Only a write failure fails
  // here.
  auto copied = copy_display_sets(reader_.shared_source(), start_ms_, end_ms_, out_fd);
  if (!copied) return fail(std::move(copied.error()));
  return SupWritten{copied->display_sets, copied->segments, std::move(copied->input_error),
                    copied->bytes};
}

Result<void> SupDemuxer::count(TrackCounts& track) const {
  SupCompositions shown;
  auto sup = count_display_sets(reader_.shared_source(), &shown);
  if (!sup) return fail(std::move(sup.error()));
  track.display_sets = sup->total;
  track.forced_display_sets = shown.forced;
  // PTS ticks run at 90 per millisecond: 90000 becomes 1000 ms.
  if (shown.first_pts) track.first_ms = static_cast<double>(*shown.first_pts) / 90.0;
  if (shown.last_pts) track.last_ms = static_cast<double>(*shown.last_pts) / 90.0;
  return {};
}

Result<lib::FramingWalk> SupDemuxer::walk_framing() const {
  const std::shared_ptr<const ByteSource>& source = reader_.shared_source();
  auto size = source->size();
  if (!size) return fail(std::move(size.error()));
  // The shared pointer keeps the walk alive for as long as the returned callable is held.
  auto walk = std::make_shared<check::SupWalk>(
      io::SeekBufReader::with_capacity(io::kLargeBuffer, source), *size);
  return lib::FramingWalk([walk](std::vector<Finding>& findings) { return walk->next(findings); });
}

Result<PgsSegment> SupDemuxer::read_segment_body(const pgs::SegmentHeader& header) {
  const auto type = header.type();
  // An unknown type code fails before any payload byte is read.
  if (!type) return fail(pgs::unknown_segment_type(header.type_code));
  const std::size_t size = header.size;
  PgsSegment segment{{}, header.pts, header.dts, *type};
  // A zero size reads nothing and leaves the payload empty.
  if (size != 0) {
    // A payload that runs past the end of the file fails like the read
    // would, without allocating what the file cannot hold.
    if (file_size_ &&
        (reader_.position() > *file_size_ || size > *file_size_ - reader_.position())) {
      return fail(IoError::unexpected_eof("failed to fill whole buffer"));
    }
    auto payload = reader_.read_bytes(size);
    if (!payload) return fail(std::move(payload.error()));
    segment.payload = std::move(*payload);
  }
  return segment;
}

std::optional<Result<TrackDisplaySet>> SupDemuxer::next_display_set() {
  // Setting started_ here makes later start_search calls return nothing.
  started_ = true;
  while (!done_) {
    std::uint8_t bytes[kPgsHeaderSize];
    auto got = reader_.try_read_exact(bytes);
    // A read error, such as a header cut short, ends with that error. A clean end at a segment
    // boundary hands on any still-open set through finish.
    if (!got || !*got) {
      done_ = true;
      if (!got) return Result<TrackDisplaySet>(fail(std::move(got.error())));
      if (auto set = assembler_.finish()) return as_item(std::move(*set));
      return std::nullopt;
    }
    const auto header = pgs::decode_header(bytes);
    if (!header) {
      done_ = true;
      return Result<TrackDisplaySet>(fail(std::move(header.error())));
    }
    auto segment = read_segment_body(*header);
    if (!segment) {
      done_ = true;
      return Result<TrackDisplaySet>(fail(std::move(segment.error())));
    }
    // push yields a set only when one completes; otherwise the loop goes on to the next segment.
    if (auto set = assembler_.push(std::move(*segment))) return as_item(std::move(*set));
  }
  return std::nullopt;
}

}  // namespace capsift::sup
