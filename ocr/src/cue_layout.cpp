/*
 * Turns the placed objects of one screen into cues. frame_box gives each object's visible extent.
 * reading_order splits the objects into a top and a bottom group of rows. The caller reads each
 * object's lines, join_row merges a row's objects and group_cue makes one cue per group. same_text
 * compares two screens' cues, so that a repeated picture can extend one cue. No state is kept
 * between calls.
 */
#include "cue_layout.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

namespace capsift::ocr {

FrameBox frame_box(const PlacedObject& placed) {
  int width = placed.bitmap->width;
  int height = placed.bitmap->height;
  if (placed.crop) {
    // The cropped region, clipped to the object, is what the screen shows.
    width = std::clamp<int>(
        std::min<int>(placed.crop->x + placed.crop->width, width) - placed.crop->x, 0, width);
    height = std::clamp<int>(
        std::min<int>(placed.crop->y + placed.crop->height, height) - placed.crop->y, 0, height);
  }
  return {placed.x, placed.y, placed.x + width, placed.y + height};
}

std::vector<ObjectGroup> reading_order(const std::vector<PlacedObject>& objects, int video_height) {
  std::vector<FrameBox> boxes;
  boxes.reserve(objects.size());
  for (const PlacedObject& placed : objects) boxes.push_back(frame_box(placed));
  // The middle in the top third: 3 x middle < height, in whole numbers.
  const auto placement_of = [&](const FrameBox& b) {
    // (top + bottom) / 2 < height / 3, multiplied out. For a 1080-high frame, a box from 100 to
    // 200 gives 3 x 300 = 900 < 2160, so it is Top. With an unknown height (0), every object goes
    // to Bottom.
    return video_height > 0 && 3 * (b.top + b.bottom) < 2 * video_height ? CuePlacement::Top
                                                                         : CuePlacement::Bottom;
  };
  std::vector<ObjectGroup> groups;
  // Top is handled first so that its group comes first in the result.
  for (const CuePlacement placement : {CuePlacement::Top, CuePlacement::Bottom}) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (placement_of(boxes[i]) == placement) order.push_back(i);
    }
    if (order.empty()) continue;
    // A stable sort keeps the screen's order for objects with the same top.
    std::ranges::stable_sort(order, {}, [&](std::size_t i) { return boxes[i].top; });
    ObjectGroup group{placement, {}, boxes[order.front()].top, boxes[order.front()].bottom};
    // The first object always opens a row because rows is empty, so the 0 here is never compared.
    int row_bottom = 0;
    for (const std::size_t i : order) {
      // Sorted by top, an object overlaps the row when it starts above the
      // row's bottom.
      if (group.rows.empty() || boxes[i].top >= row_bottom) {
        group.rows.emplace_back();
        row_bottom = boxes[i].bottom;
      }
      group.rows.back().push_back(i);
      // A taller object lowers the row's bottom, so later objects that start above it join the
      // same row.
      row_bottom = std::max(row_bottom, boxes[i].bottom);
      group.bottom = std::max(group.bottom, boxes[i].bottom);
    }
    for (auto& row : group.rows) {
      std::ranges::stable_sort(row, {}, [&](std::size_t i) { return boxes[i].left; });
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

std::string line_text(const CueLine& line) {
  std::string text;
  for (const CueSpan& span : line.spans) text += span.text;
  return text;
}

namespace {

// `right` appended to `left` after a space; the fill of the wider text and
// the lesser confidence.
void append_beside(CueLine& left, CueLine&& right) {
  if (right.spans.empty()) return;
  if (left.spans.empty()) {
    left = std::move(right);
    return;
  }
  // The fill follows the text with more bytes. On a tie, the left's colour is kept.
  if (line_text(right).size() > line_text(left).size()) {
    left.colour = right.colour;
    left.plain = right.plain;
  }
  left.confidence = std::min(left.confidence, right.confidence);
  // The right's first span merges into the space-ended span when the slants match. For example,
  // italic "Hello" and italic "there" give one span, "Hello there".
  left.spans.back().text += ' ';
  for (CueSpan& span : right.spans) {
    if (span.italic == left.spans.back().italic) {
      left.spans.back().text += span.text;
    } else {
      left.spans.push_back(std::move(span));
    }
  }
}

}  // namespace

std::vector<CueLine> join_row(std::vector<std::vector<CueLine>> objects) {
  std::erase_if(objects, [](const std::vector<CueLine>& lines) { return lines.empty(); });
  if (objects.empty()) return {};
  // Two objects of two lines each give two joined lines. Objects of two lines and one line are
  // stacked into three lines.
  const bool side_by_side = std::ranges::all_of(
      objects, [&](const auto& lines) { return lines.size() == objects.front().size(); });
  std::vector<CueLine> row = std::move(objects.front());
  for (std::size_t k = 1; k < objects.size(); ++k) {
    if (side_by_side) {
      for (std::size_t i = 0; i < row.size(); ++i) append_beside(row[i], std::move(objects[k][i]));
    } else {
      std::ranges::move(objects[k], std::back_inserter(row));
    }
  }
  return row;
}

std::optional<Cue> group_cue(std::vector<CueLine> lines, const ObjectGroup& group,
                             int video_height) {
  // Lines left without text, for example by the engine or the rule fixes, are dropped here, and a
  // group with none gives no cue.
  std::erase_if(lines, [](const CueLine& line) { return line_text(line).empty(); });
  if (lines.empty()) return std::nullopt;
  Cue cue;
  for (const CueLine& line : lines) {
    if (!cue.text.empty()) cue.text += '\n';
    cue.text += line_text(line);
    cue.confidence = std::min(cue.confidence, line.confidence);
  }
  cue.lines = std::move(lines);
  cue.placement = group.placement;
  if (video_height > 0) {
    // Example: a group top of 972 in a 1080-high frame gives 90 percent.
    cue.top_percent = std::clamp(100.0 * group.top / video_height, 0.0, 100.0);
    cue.bottom_percent = std::clamp(100.0 * group.bottom / video_height, 0.0, 100.0);
  }
  return cue;
}

bool same_text(const std::vector<Cue>& a, const std::vector<Cue>& b) {
  // Differing cue or line counts compare unequal. Confidences and the percent extents are not
  // compared.
  return std::ranges::equal(a, b, [](const Cue& p, const Cue& q) {
    return p.text == q.text && p.placement == q.placement &&
           std::ranges::equal(p.lines, q.lines, [](const CueLine& x, const CueLine& y) {
             return x.spans == y.spans && x.colour == y.colour && x.plain == y.plain;
           });
  });
}

}  // namespace capsift::ocr
