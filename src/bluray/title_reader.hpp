// A title read as one stream: the display sets of every PlayItem's clip, in
// PlayItem order, on the playlist's timeline.
//
// Each PlayItem plays its clip from IN to OUT (45 kHz ticks on the clip's
// clock; twice that in the 90 kHz ticks of PES time stamps). The reader
// takes from each clip the display sets whose PCS time lies in
// [2·IN, 2·OUT) and moves them onto the playlist's timeline: a time t of
// the clip becomes offset + t - 2·IN, where offset is the sum of 2·(OUT -
// IN) over the earlier items. PTS and DTS move alike, in the display set
// and in each of its segments. A stream is the same stream across items by
// its position in each item's STN table, and keeps the PID it has in the
// first item as its id.
//
// Clips are read in the times their PES packets carry (clip times), which
// IN and OUT are given in; a clip's presentation start in its clip
// information plays no part. Nothing before IN plays: each clip is read by
// its own Extractor with a start at IN, and the display sets it holds from
// before IN (pgs/range_start.hpp) are left out, but for one case: an item
// that begins inside an epoch whose first display set at or after IN is a
// Normal composition showing objects begins with the epoch's last Epoch
// Start or Acquisition Point before IN, moved to the item's start time.
// Every display set at or after IN keeps its own spacing, so no two are
// moved to one time. Where a subtitle is still on screen at OUT, a
// clearing display set (a composition without objects, then END) is added
// at the item's end, so that nothing shown by one item lingers into the
// next.
//
// A clip whose clip information ends more than a second before its
// PlayItem's OUT time is shorter than the playlist says: reading stops there
// with an error naming it (without clip information this is not checked).
//
// Clips are read one after the other by the transport-stream reader (with
// its time search and ranged parallel scan), found through the demuxer
// table, only over the items and the parts of them that a time range needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bluray/disc.hpp"
#include "capsift/error.hpp"
#include "capsift/types.hpp"
#include "lib/demuxer.hpp"

namespace capsift::bluray {

// The language an STN entry gives, normalised; nothing when it is empty,
// not UTF-8 or "und".
std::optional<std::string> stn_language(const PlaylistStream& stream);

// The title's PG streams: those of the first PlayItem's STN table with
// coding type 0x90, in STN order; id = PID, the language from the STN
// table, else the clip's (its PMT, then its clip information). Reads the
// head of the first clip; a missing clip is an error.
Result<std::vector<PgsTrackInfo>> title_tracks(const Title& title);

// The reading of `title` for the tracks and time range of `options` (on
// the playlist's timeline), with the title's tracks and its clip files'
// total size. Checks that every clip exists first.
Result<lib::Opened> open_title_reading(const Title& title, const lib::OpenRequest& options);

}  // namespace capsift::bluray
