#include "capsift/display_set.hpp"

#include <utility>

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

std::optional<DisplaySet> DisplaySetAssembler::push(PgsSegment segment) {
  switch (segment.segment_type) {
    case SegmentType::Pcs:
      pending_.clear();
      pts_ = segment.pts;
      state_ = segment.payload.size() >= 8 ? composition_state_from_byte(segment.payload[7])
                                           : std::nullopt;
      pending_.push_back(std::move(segment));
      return std::nullopt;
    case SegmentType::End: {
      pending_.push_back(std::move(segment));
      if (!state_) {
        pending_.clear();
        return std::nullopt;
      }
      DisplaySet set{std::exchange(pending_, {}), pts_, static_cast<double>(pts_) / 90.0, *state_};
      state_.reset();
      return set;
    }
    default:
      pending_.push_back(std::move(segment));
      return std::nullopt;
  }
}

}  // namespace capsift
