#include "pgs/view_assembler.hpp"

#include <algorithm>
#include <utility>

namespace capsift::pgs {

std::optional<DisplaySetView> ViewAssembler::push(const PgsSegmentView& segment) {
  if (!grouping_.open()) held_.clear();  // the set handed over, if any
  const auto step = grouping_.push(segment.segment_type, segment.payload, segment.pts);
  if (step.restart) held_.clear();
  if (!step.hold) return std::nullopt;
  held_.push_back(segment);
  if (step.complete) return close();
  if (step.overflow) held_.clear();
  return std::nullopt;
}

std::optional<DisplaySetView> ViewAssembler::finish() {
  if (!grouping_.open()) return std::nullopt;
  return close();
}

DisplaySetView ViewAssembler::close() {
  const std::uint64_t pts = grouping_.pts();
  const CompositionState state = grouping_.close();
  return DisplaySetView{held_, pts, static_cast<double>(pts) / 90.0, state};
}

void ViewAssembler::detach() {
  if (!grouping_.open()) held_.clear();  // the set handed over, if any
  std::size_t total = 0;
  for (const PgsSegmentView& segment : held_) total += segment.payload.size();
  // Some of the held payloads may lie in own_ already: copy into a new
  // buffer before letting go of the old one.
  std::vector<std::uint8_t> bytes(total);
  std::size_t at = 0;
  for (PgsSegmentView& segment : held_) {
    std::ranges::copy(segment.payload, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    segment.payload = std::span(bytes).subspan(at, segment.payload.size());
    at += segment.payload.size();
  }
  own_ = std::move(bytes);
}

}  // namespace capsift::pgs
