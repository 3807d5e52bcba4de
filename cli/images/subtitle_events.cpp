#include "images/subtitle_events.hpp"

#include "capsift/ticks.hpp"

namespace capsift::cli {
namespace {

bool same_screen(const SubtitleEvent& a, const SubtitleEvent& b) {
  return a.x == b.x && a.y == b.y && a.forced == b.forced && a.image == b.image;
}

}  // namespace

bool EventTracker::compose() {
  const auto region = screen_.region();
  if (!region) return false;
  RgbaImage& image = shown_.image;
  image.width = region->width;
  image.height = region->height;
  image.pixels.resize(std::size_t{image.width} * image.height);
  if (!screen_.draw(image.pixels)) return false;
  shown_.x = region->x;
  shown_.y = region->y;
  shown_.forced = region->forced;
  return true;
}

std::optional<SubtitleEvent> EventTracker::push(const DisplaySet& set) {
  if (!screen_.push(set)) return std::nullopt;
  if (!first_) first_ = screen_.composition();
  const bool shows = compose();
  if (shows && current_ && same_screen(*current_, shown_)) return std::nullopt;
  std::optional<SubtitleEvent> ended;
  if (current_) {
    current_->end_pts = set.pts;
    ended = std::move(current_);
    current_.reset();
  }
  if (shows) {
    current_ = shown_;
    current_->start_pts = set.pts;
  }
  return ended;
}

std::optional<SubtitleEvent> EventTracker::finish(std::optional<std::uint64_t> range_end) {
  std::optional<SubtitleEvent> last = std::move(current_);
  current_.reset();
  if (!last) return std::nullopt;
  const std::uint64_t end = range_end ? *range_end : last->start_pts + ms_to_ticks(kOpenEventMs);
  if (end <= last->start_pts) return std::nullopt;
  last->end_pts = end;
  return last;
}

}  // namespace capsift::cli
