// What an extraction reads: the options of Extractor::open.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capsift/types.hpp"

namespace capsift {

struct ExtractOptions {
  // Track ids to read (Matroska track numbers, TS PIDs, 0 for .sup); empty
  // reads every track. An id the file does not have selects nothing.
  std::vector<std::uint32_t> tracks;
  // Milliseconds, compared with DisplaySet::pts_ms. A display set exactly at
  // `end_ms` is read; the first one after it ends its track's extraction
  // (the reading goes on for the other tracks, up to kEndLookaheadMs past
  // the end). With a
  // start, each track begins with a display set a decoder can start at:
  // when its first display set at or after `start_ms` is a Normal
  // composition, the track begins at its last Epoch Start or Acquisition
  // Point before that one (earlier than `start_ms`), found by reading back
  // from the start if need be.
  std::optional<double> start_ms;
  std::optional<double> end_ms;
  // Which playlist of a disc folder to read (00800.mpls is 800); absent:
  // the main title of a folder, or the playlist file itself. Other inputs
  // ignore it.
  std::optional<unsigned> playlist;
  // How a Matroska file is read; other containers ignore it.
  MkvStrategy strategy = MkvStrategy::Auto;
  // Where the file is kept, for how a Matroska cue index's reads are made
  // (the bytes read are the same either way); other containers ignore it.
  Storage storage = Storage::Auto;
  // Each track's forced-only stream (capsift/forced.hpp) instead of all its
  // display sets: what shows forced objects, made to decode on its own, and
  // the display sets that clear them. Applied after the time range.
  bool forced_only = false;

  // M2TS clips: times as the stream carries them (PES time stamps, 90 kHz)
  // instead of counted from the presentation start of the clip
  // information, and nothing left out for lying before that start. A
  // playlist reads its clips so, to cut them at each PlayItem's IN time.
  bool clip_times = false;

  // Called with a one-line note about display sets the reading leaves out
  // (an M2TS clip's display sets before its presentation start, which no
  // player shows), once per track; absent: no notes.
  std::function<void(const std::string&)> note;

  // The threads the reading may use (capsift/threads.hpp): 0, one per core.
  // A program running several extractions at once gives each a share.
  unsigned threads = 0;

  bool has_time_range() const { return start_ms.has_value() || end_ms.has_value(); }
};

}  // namespace capsift
