#include "capsift/display_set.hpp"

#include <utility>

#include "capsift/limits.hpp"

namespace capsift {

std::optional<CompositionState> composition_state_from_byte(std::uint8_t byte) {
  switch (byte) {
    case 0x00:
      return CompositionState::Normal;
    case 0x40:
      return CompositionState::AcquisitionPoint;
    case 0x80:
      return CompositionState::EpochStart;
    default:
      return std::nullopt;
  }
}

void DisplaySetAssembler::drop() {
  pending_.clear();
  pending_bytes_ = 0;
  state_.reset();
}

std::optional<DisplaySet> DisplaySetAssembler::push(PgsSegment segment) {
  if (segment.segment_type == SegmentType::Pcs) {
    drop();
    pts_ = segment.pts;
    state_ = segment.payload.size() >= 8 ? composition_state_from_byte(segment.payload[7])
                                         : std::nullopt;
  }
  // Without a readable PCS nothing pending could ever be handed on, so
  // nothing is held.
  if (!state_) return std::nullopt;
  pending_bytes_ += kPgsHeaderSize + segment.payload.size();
  const bool end = segment.segment_type == SegmentType::End;
  pending_.push_back(std::move(segment));
  if (end) return finish();
  if (pending_bytes_ > kMaxDisplaySetSize) drop();
  return std::nullopt;
}

std::optional<DisplaySet> DisplaySetAssembler::finish() {
  if (!state_) return std::nullopt;
  DisplaySet set{std::exchange(pending_, {}), pts_, static_cast<double>(pts_) / 90.0, *state_};
  pending_bytes_ = 0;
  state_.reset();
  return set;
}

}  // namespace capsift
