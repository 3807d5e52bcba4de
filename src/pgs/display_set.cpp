/*
 * Groups a stream of PGS segments into display sets: a PCS opens a set, the End segment closes it,
 * and a set whose held bytes pass kMaxDisplaySetSize, or push a shared HeldBytes total over its
 * limit, is dropped. SetGrouping decides what to do with each segment and keeps the byte count,
 * pts and state; DisplaySetAssembler stores the segments and acts on the Step it returns. Copies
 * and moves keep the shared total equal to the bytes that are still held.
 */
#include "capsift/display_set.hpp"

#include <utility>

#include "capsift/limits.hpp"

namespace capsift {

// Maps the state byte at offset 7 of a PCS payload; any other value, such as 0xC0, gives nullopt,
// which is treated as an unreadable PCS.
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

DisplaySet DisplaySetView::to_owned() const {
  DisplaySet set{{}, pts, pts_ms, composition_state};
  set.segments.reserve(segments.size());
  for (const PgsSegmentView& segment : segments) set.segments.push_back(segment.to_owned());
  return set;
}

namespace detail {

SetGrouping::Step SetGrouping::push(SegmentType type, std::span<const std::uint8_t> payload,
                                    std::uint64_t pts) {
  Step step;
  if (type == SegmentType::Pcs) {
    step.restart = true;
    release();
    pts_ = pts;
    // A payload of 7 bytes or fewer has no state byte, so the grouping stays closed until the next
    // PCS.
    state_ = payload.size() >= 8 ? composition_state_from_byte(payload[7]) : std::nullopt;
  }
  // Without a readable PCS nothing held could ever be handed on, so
  // nothing is held.
  if (!state_) return step;
  step.hold = true;
  const std::size_t bytes = kPgsHeaderSize + payload.size();
  held_bytes_ += bytes;
  if (shared_ != nullptr) shared_->add(bytes);
  // The End segment completes a set without the size check, so its own bytes never cause an
  // overflow.
  if (type == SegmentType::End) {
    step.complete = true;
  } else if (held_bytes_ > kMaxDisplaySetSize || (shared_ != nullptr && shared_->over())) {
    step.overflow = true;
    release();
    // With the state reset, every segment up to the next PCS is refused, not only this one.
    state_.reset();
  }
  return step;
}

CompositionState SetGrouping::close() {
  const CompositionState state = *state_;
  release();
  state_.reset();
  return state;
}

void SetGrouping::release() {
  if (shared_ != nullptr) shared_->remove(held_bytes_);
  held_bytes_ = 0;
}

SetGrouping::SetGrouping(const SetGrouping& other)
    : shared_(other.shared_),
      held_bytes_(other.held_bytes_),
      pts_(other.pts_),
      state_(other.state_) {
  // The copy adds its held bytes to the shared total again, so each object's own release later
  // removes only its share.
  if (shared_ != nullptr) shared_->add(held_bytes_);
}

SetGrouping& SetGrouping::operator=(const SetGrouping& other) {
  if (this != &other) *this = SetGrouping(other);
  return *this;
}

// The source is left with no bytes and no state, so releasing it afterwards removes nothing from
// the shared total.
SetGrouping::SetGrouping(SetGrouping&& other) noexcept
    : shared_(other.shared_),
      held_bytes_(std::exchange(other.held_bytes_, 0)),
      pts_(other.pts_),
      state_(std::exchange(other.state_, std::nullopt)) {}

SetGrouping& SetGrouping::operator=(SetGrouping&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = other.shared_;
    held_bytes_ = std::exchange(other.held_bytes_, 0);
    pts_ = other.pts_;
    state_ = std::exchange(other.state_, std::nullopt);
  }
  return *this;
}

}  // namespace detail

std::optional<DisplaySet> DisplaySetAssembler::push(PgsSegment segment) {
  const auto step = grouping_.push(segment.segment_type, segment.payload, segment.pts);
  // A new PCS drops the segments of a set that never reached its End.
  if (step.restart) pending_.clear();
  if (!step.hold) return std::nullopt;
  pending_.push_back(std::move(segment));
  if (step.complete) return finish();
  if (step.overflow) pending_.clear();
  return std::nullopt;
}

std::optional<DisplaySet> DisplaySetAssembler::finish() {
  if (!grouping_.open()) return std::nullopt;
  const std::uint64_t pts = grouping_.pts();
  const CompositionState state = grouping_.close();
  // pts is in 90 kHz ticks, so 900000 gives 10000.0 ms; exchanging leaves pending_ empty for the
  // next set.
  return DisplaySet{std::exchange(pending_, {}), pts, static_cast<double>(pts) / 90.0, state};
}

}  // namespace capsift
