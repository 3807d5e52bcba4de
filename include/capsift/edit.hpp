// Lossless re-authoring of a PGS track: new times, a cropped or moved
// picture, forced flags set or cleared. Only those fields change; every
// palette and bitmap, and every other byte of every payload, stays as read,
// and no bitmap is decoded.
//
// The edits of one Edit apply in this fixed order:
//   1. times: the frame-rate change, then the two-point sync, then the
//      shift, composed exactly into one map of 90 kHz ticks
//      t -> (p * t + q) / d and rounded once, to the nearest tick (halves
//      upward). The map never reverses time, so display sets keep their
//      order and every segment's DTS stays at or before its PTS;
//   2. the picture: the crop (or the centred crop to a size), then the
//      vertical move;
//   3. the forced flags, for display sets whose new time lies in the range.
//
// Times before zero: a display set whose new time is negative is dropped,
// unless it is the last one before zero and shows objects (a subtitle on
// screen across zero), which starts at zero instead. The output's first
// display set, when display sets before it were dropped, must decode
// without them: unless it is an Epoch Start it becomes one. Its
// composition's state byte says Epoch Start and its palette-update flag is
// cleared (every other PCS byte as read); after the composition come the
// epoch's latest window definition, the palette the composition names and
// the objects it places, each segment's payload as the epoch last defined
// it (the display set's own where it defines them), timed as the
// composition; then an END segment.
//
// The picture: every composition's video size becomes the cropped size and
// every window and object moves by the crop and the move. Windows that
// would then leave the frame move back inside by the least distance that
// keeps a margin of 2% of the frame (rounded to the nearest pixel) from the
// edge they crossed, and their objects move with them. The windows of one
// composition move together, keeping their places relative to each other,
// on each axis where they fit the frame together; where they do not, each
// moves on its own. An object that would still leave the frame (one that
// does not lie inside its window) is moved inside the same way, on its own.
// A window or object larger than the frame is an error naming the display
// set.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/epoch_memory.hpp"
#include "capsift/error.hpp"
#include "capsift/export.hpp"
#include "capsift/extractor.hpp"
#include "capsift/sup_writer.hpp"

namespace capsift {

// A video frame rate a Blu-ray composition names, exactly: 23.976 is
// 24000/1001 frames a second.
struct VideoRate {
  std::uint32_t numerator = 24000;  // frames per `denominator` seconds
  std::uint32_t denominator = 1001;
  std::uint8_t code = 0x10;  // the composition's frame-rate byte
  std::string_view name = "23.976";

  friend bool operator==(const VideoRate&, const VideoRate&) = default;
};

// The rate named "23.976", "24", "25", "29.97", "50" or "59.94"; nothing
// for any other text.
CAPSIFT_API std::optional<VideoRate> video_rate_named(std::string_view name);

// Times and shifts an edit takes lie within this many ticks either side of
// zero (about 8.8 days), so that the exact arithmetic never overflows.
inline constexpr std::int64_t kMaxEditTicks = std::int64_t{1} << 36;

struct RateChange {
  VideoRate from;
  VideoRate to;
};

// The linear map that takes time `a` to `a2` and `b` to `b2`, in ticks.
struct SyncPoints {
  std::int64_t a = 0;
  std::int64_t a2 = 0;
  std::int64_t b = 0;
  std::int64_t b2 = 0;
};

struct Edit {
  // Times.
  std::optional<RateChange> fps;  // every time scales by from/to
  std::optional<SyncPoints> sync;
  std::int64_t shift = 0;  // ticks, added last
  // The picture.
  std::uint16_t crop_top = 0;  // lines taken off the top and the bottom
  std::uint16_t crop_bottom = 0;
  std::optional<std::uint16_t> crop_width;  // a centred crop to this size
  std::optional<std::uint16_t> crop_height;
  std::int32_t move_y = 0;  // lines, downward positive
  // The forced flag of every composition object: set (true) or cleared
  // (false), in display sets whose new time is at or after `forced_from`
  // and at or before `forced_to` (ticks).
  std::optional<bool> forced;
  std::optional<std::uint64_t> forced_from;
  std::optional<std::uint64_t> forced_to;
};

// What is wrong with the values of `edit`, as one line without a final
// newline ("sync points must be at different times"); nothing when it can
// be applied.
CAPSIFT_API std::optional<std::string> edit_problem(const Edit& edit);

// Edits one track's display sets, fed in stream order. Memory: the
// windows of the current epoch and, while times are before zero, one display
// set held back and the definitions of its epoch (EpochMemory).
class CAPSIFT_API TrackEditor {
 public:
  // Fails when edit_problem(edit) names a problem.
  static Result<TrackEditor> create(const Edit& edit);

  // Receives an edited display set, valid only during the call.
  using Emit = std::function<Result<void>(const DisplaySetView&)>;

  // Takes the next display set and hands `emit` what the output holds at
  // that point: nothing, or one or two display sets. Fails when a window
  // or object does not fit the new frame, or with the error `emit` returns.
  Result<void> push(const DisplaySetView& set, const Emit& emit);
  // The track has ended: hands over the display set still held, if any.
  Result<void> finish(const Emit& emit);

  // Display sets dropped because they would start before zero.
  std::uint64_t dropped() const { return dropped_; }

  // The new time of `ticks`, before the clamp at zero.
  std::int64_t map_time(std::uint64_t ticks) const;

 private:
  friend class TrackEditors;

  // A window of the current epoch and how far it and its objects moved.
  struct Window {
    std::uint8_t id = 0;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
  };
  // The new frame of a composition and how far everything in it moves
  // before windows are brought inside.
  struct Picture {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int64_t dx = 0;
    std::int64_t dy = 0;
  };

  explicit TrackEditor(const Edit& edit);
  Result<Picture> picture_of(std::uint16_t width, std::uint16_t height, std::uint64_t index,
                             std::uint64_t pts) const;
  Result<void> release_held(bool on_screen, const Emit& emit);
  // `set`, remembered, as the output's first display set: made whole
  // unless it is an Epoch Start, then edited.
  Result<void> edit_first(const DisplaySet& set, std::uint64_t index, const Emit& emit);
  DisplaySet made_whole(const DisplaySet& set) const;
  Result<void> edit_set(const DisplaySetView& set, std::uint64_t index, const Emit& emit);
  Result<void> place_windows(std::span<std::uint8_t> wds, const Picture& picture,
                             std::uint64_t index, std::uint64_t pts);
  void place_objects(std::span<std::uint8_t> pcs, const Picture& picture) const;
  void set_forced(std::span<std::uint8_t> pcs) const;
  // A copy of `payload` to rewrite, kept until the next display set.
  std::span<std::uint8_t> rewrite(std::span<const std::uint8_t> payload);

  Edit edit_;
  // The time map t -> (p * t + q) / d, d > 0, in 128 bits (a GNU
  // extension, as C++ has no wider integer).
  __extension__ typedef __int128 Wide;
  Wide p_ = 1;
  Wide q_ = 0;
  Wide d_ = 1;
  bool moves_picture_ = false;
  std::vector<Window> windows_;  // of the current epoch
  // The width and height of each object the current epoch defined, by id.
  std::map<std::uint16_t, std::pair<std::uint16_t, std::uint16_t>> object_sizes_;
  std::uint64_t pushed_ = 0;
  std::uint64_t dropped_ = 0;
  // The last display set whose time is before zero, and its index, while
  // `holding_`; the definitions of the epoch up to it.
  DisplaySet held_;
  EpochMemory epoch_;
  std::uint64_t held_index_ = 0;
  bool holding_ = false;
  bool emitted_ = false;  // a display set has been handed to emit
  // The edited display set handed to emit, and its rewritten payloads.
  std::vector<PgsSegmentView> segments_;
  std::vector<std::vector<std::uint8_t>> rewritten_;
  std::size_t used_ = 0;
};

// One TrackEditor per track of a reading that hands out display sets of
// several tracks interleaved (Extractor::visit_views_by_track), each made as
// its track's first display set comes.
class CAPSIFT_API TrackEditors {
 public:
  // Fails when edit_problem(edit) names a problem.
  static Result<TrackEditors> create(const Edit& edit);

  // Receives an edited display set of track `track_id`.
  using Emit = std::function<Result<void>(std::uint32_t track_id, const DisplaySetView&)>;

  // TrackEditor::push for the track `track_id`.
  Result<void> push(std::uint32_t track_id, const DisplaySetView& set, const Emit& emit);
  // Every track has ended: TrackEditor::finish for each, in the order the
  // tracks came.
  Result<void> finish(const Emit& emit);

  // Display sets of track `track_id` dropped because they would start
  // before zero.
  std::uint64_t dropped(std::uint32_t track_id) const;
  // Of every track.
  std::uint64_t dropped() const;

 private:
  explicit TrackEditors(const Edit& edit) : edit_(edit) {}

  Edit edit_;
  std::vector<std::pair<std::uint32_t, TrackEditor>> editors_;
};

// write_track_sup with every display set of the track edited: always read
// display set by display set, a .sup input too. Fails when the edit fails
// (the output is then incomplete) or writing fails; `dropped` counts the
// display sets that started before zero.
CAPSIFT_API Result<SupWritten> write_edited_track_sup(Extractor extractor, std::uint32_t track_id,
                                                      const Edit& edit, int out_fd);

}  // namespace capsift
