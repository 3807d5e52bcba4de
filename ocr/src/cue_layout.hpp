// How the objects of one screen become cues: reading order and placement.
//
// Objects whose vertical extents overlap form a row, read left to right (a
// "♪" beside a line comes before it); rows are read top to bottom. An
// object whose middle is in the top third of the video frame is placed at
// the top, any other at the bottom; a screen with objects in both places
// gives two cues at the same time, the top one first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "capsift/ocr.hpp"
#include "screen_events.hpp"

namespace capsift::ocr {

// The part of the frame an object's visible (cropped) picture covers,
// [left, right) x [top, bottom).
struct FrameBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

FrameBox frame_box(const PlacedObject& placed);

// The objects of one placement, as rows of indices into the screen's
// objects, in reading order.
struct ObjectGroup {
  CuePlacement placement = CuePlacement::Bottom;
  std::vector<std::vector<std::size_t>> rows;
  int top = 0;  // the rows' extent in the frame
  int bottom = 0;
};

// The groups of `objects` in a frame `video_height` high (0: unknown, all
// at the bottom): the top one first, groups without objects left out.
std::vector<ObjectGroup> reading_order(const std::vector<PlacedObject>& objects, int video_height);

// One row's lines from its objects' lines, left to right: where every
// object has the same number of lines, line i is the objects' lines i side
// by side (a space between); otherwise the objects' lines one after the
// other.
std::vector<CueLine> join_row(std::vector<std::vector<CueLine>> objects);

// A line's text: its spans, concatenated.
std::string line_text(const CueLine& line);

// The cue of a group's lines (its times left at 0), or none when they hold
// no text.
std::optional<Cue> group_cue(std::vector<CueLine> lines, const ObjectGroup& group,
                             int video_height);

// Whether two screens' cues say the same: the same lines in the same
// slant and colour, in the same places. Confidences and exact positions
// may differ (a picture redrawn a pixel aside is the same subtitle).
bool same_text(const std::vector<Cue>& a, const std::vector<Cue>& b);

}  // namespace capsift::ocr
