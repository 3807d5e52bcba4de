#include "sup/stream.hpp"

#include <utility>

namespace capsift::sup {
namespace {

// A .sup file holds one track: id 0, no language.
Result<TrackDisplaySet> as_item(DisplaySet set) {
  return TrackDisplaySet{0, std::nullopt, ContainerFormat::Sup, std::move(set)};
}

}  // namespace

SupExtractorState::SupExtractorState(io::SeekBufReader reader) : reader_(std::move(reader)) {
  if (auto size = reader_.source().size()) file_size_ = *size;
}

Result<PgsSegment> SupExtractorState::read_segment_body(const pgs::SegmentHeader& header) {
  const auto type = header.type();
  if (!type) return fail(pgs::unknown_segment_type(header.type_code));
  const std::size_t size = header.size;
  PgsSegment segment{{}, header.pts, header.dts, *type};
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

std::optional<Result<TrackDisplaySet>> SupExtractorState::next_display_set() {
  while (!done_) {
    std::uint8_t bytes[kPgsHeaderSize];
    auto got = reader_.try_read_exact(bytes);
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
    if (auto set = assembler_.push(std::move(*segment))) return as_item(std::move(*set));
  }
  return std::nullopt;
}

}  // namespace capsift::sup
