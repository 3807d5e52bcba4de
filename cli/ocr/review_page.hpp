// The page of `capsift ocr --review PAGE.html`: one self-contained HTML
// file that shows each cue's picture as the screen shows it (the picture of
// its first subtitle event, composed by the library's Screen and encoded by
// the tool's PNG writer, as `export` writes them: inline, base64) beside its
// text, times and confidence. Cues below the confidence threshold are
// marked, and a checkbox (a small inline script) shows only those. The page
// is for looking, not editing: nothing on it sends anything anywhere.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/ocr.hpp"
#include "images/subtitle_events.hpp"

namespace capsift::cli {

// One track's cues paired with their pictures. Events come from the same
// display sets as the cues, pushed before them: a cue starts where its
// first event starts (later events of the cue, the steps of a fade, have
// no cue of their own and are let go).
class ReviewTrack {
 public:
  ReviewTrack(std::uint32_t id, std::string languages);
  // The events a display set ends: pass each display set of the track here
  // before the cue reader takes it, then finish() before the reader's.
  Result<void> push(const DisplaySet& set);
  Result<void> finish();
  // The next cue in time order.
  void add(const ocr::Cue& cue);
  // The track's section of the page, cues below `threshold` marked; their
  // count added to `uncertain`.
  void append_html(std::string& out, float threshold, std::size_t& uncertain) const;

 private:
  struct Picture {
    double start_ms = 0.0;
    std::string png;  // base64
    std::uint32_t width = 0, height = 0;
  };
  struct Entry {
    ocr::Cue cue;
    Picture picture;
  };
  Result<void> keep(const SubtitleEvent& event);

  std::uint32_t id_;
  std::string languages_;
  EventTracker events_;
  std::deque<Picture> pictures_;  // not yet paired with a cue, oldest first
  std::vector<Entry> entries_;
};

// The whole page: a title naming `input`, the filter, then each track, the
// cues read with less than `threshold` confidence marked uncertain.
std::string review_page(std::string_view input, const std::vector<ReviewTrack>& tracks,
                        float threshold);

}  // namespace capsift::cli
