/*
 * Applies an Edit to a track's display sets: one exact rational time map, a crop or vertical move
 * of the frame with windows and objects refitted inside it, a new frame-rate code and forced
 * flags. The constructor folds the rate change, the two-point sync and the shift into p_, q_ and
 * d_, so map_time computes round((p·t + q) / d) in 128 bits. push holds a set mapped before zero
 * until the next set's time decides whether it is dropped or rebuilt as an epoch start; finish
 * releases the last one held. TrackEditors keeps one TrackEditor per track id, made on its first
 * set.
 */
#include "capsift/edit.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "bytes/endian.hpp"
#include "capsift/payload.hpp"
#include "pgs/payload_layout.hpp"

namespace capsift {
namespace {

__extension__ typedef __int128 i128;

constexpr std::array<VideoRate, 6> kRates = {{
    {24000, 1001, 0x10, "23.976"},
    {24, 1, 0x20, "24"},
    {25, 1, 0x30, "25"},
    {30000, 1001, 0x40, "29.97"},
    {50, 1, 0x60, "50"},
    {60000, 1001, 0x70, "59.94"},
}};

// Input times past this are taken as this, so that p * t stays within 128
// bits whatever the edit (|p| < 2^63).
constexpr std::uint64_t kMaxInputTicks = std::uint64_t{1} << 40;

// Byte 7 of an ODS payload of the sequences that carry the object's size.
constexpr std::uint8_t kOdsFirstBit = 0x80;
constexpr std::size_t kOdsSizeAt = 7;  // width u16, height u16
// Flag bits in byte 3 of a composition object: forced, and cropped, which adds kCropSize bytes
// after the object.
constexpr std::uint8_t kForcedFlag = 0x40;
constexpr std::uint8_t kCroppedFlag = 0x80;
// Offsets into a PCS payload; the frame's width and height are the u16s at 0 and 2.
constexpr std::size_t kFrameRateAt = 4;
constexpr std::size_t kStateAt = 7;
constexpr std::size_t kPaletteUpdateAt = 8;
constexpr std::uint8_t kEpochStart = 0x80;
constexpr std::size_t kObjectCountAt = 10;

bool within_edit_range(std::int64_t ticks) {
  return ticks >= -kMaxEditTicks && ticks <= kMaxEditTicks;
}

// floor(n / d) for d > 0.
i128 floor_div(i128 n, i128 d) {
  // C++ division truncates toward zero, so a negative quotient with a remainder is one too high:
  // -7 / 2 gives -3, lowered to -4.
  i128 q = n / d;
  if (n % d != 0 && n < 0) --q;
  return q;
}

std::uint16_t clamp_u16(std::int64_t v) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 0xFFFF));
}

// Where a window at `pos` of `size` pixels sits on an axis of `frame`
// pixels: where it is when inside, else moved inside by the least distance
// that keeps 2% of the frame from the edge it crossed (less where the frame
// has no room for that margin).
std::int64_t fit(std::int64_t pos, std::int64_t size, std::int64_t frame) {
  if (pos >= 0 && pos + size <= frame) return pos;
  // 2% of the frame, rounded to nearest: 1920 gives 38, so a window of 100 at -10 goes to 38, and
  // one at 1900 goes to 1920 - 38 - 100 = 1782.
  const std::int64_t margin = (frame * 2 + 50) / 100;
  if (pos < 0) return std::min(margin, frame - size);
  return std::max<std::int64_t>(frame - margin - size, 0);
}

std::string set_name(std::uint64_t index, std::uint64_t pts) {
  char text[64];
  // Times are in 90 kHz ticks, so a pts of 900000 reads as 10000.000 ms.
  std::snprintf(text, sizeof text, "display set %llu at %.3f ms",
                static_cast<unsigned long long>(index), static_cast<double>(pts) / 90.0);
  return text;
}

PgsError too_large(std::uint64_t index, std::uint64_t pts, const char* what, unsigned id,
                   unsigned width, unsigned height, unsigned frame_width, unsigned frame_height) {
  return PgsError::encoding_error(set_name(index, pts) + ": " + what + " " + std::to_string(id) +
                                  " is " + std::to_string(width) + "x" + std::to_string(height) +
                                  ", larger than the " + std::to_string(frame_width) + "x" +
                                  std::to_string(frame_height) + " frame");
}

}  // namespace

Result<TrackEditor::Picture> TrackEditor::picture_of(std::uint16_t width, std::uint16_t height,
                                                     std::uint64_t index, std::uint64_t pts) const {
  const Edit& edit = edit_;
  // dx starts at 0 and dy at the requested move; each crop then subtracts what it removes above or
  // left of the kept area.
  Picture picture{width, height, 0, edit.move_y};
  if (edit.crop_width) {
    if (*edit.crop_width > width || *edit.crop_height > height) {
      return fail(PgsError::encoding_error(
          set_name(index, pts) + ": the crop to " + std::to_string(*edit.crop_width) + "x" +
          std::to_string(*edit.crop_height) + " is larger than the " + std::to_string(width) + "x" +
          std::to_string(height) + " video"));
    }
    picture.width = *edit.crop_width;
    picture.height = *edit.crop_height;
    // The crop is centred: 1920x1080 cropped to 1920x800 removes 140 lines above, so dy becomes
    // move_y - 140; an odd leftover rounds down.
    picture.dx -= (width - picture.width) / 2;
    picture.dy -= (height - picture.height) / 2;
    return picture;
  }
  // Summed as unsigned so two u16 crops cannot wrap; at least one line must remain.
  const unsigned cropped = unsigned{edit.crop_top} + edit.crop_bottom;
  if (cropped >= height) {
    return fail(PgsError::encoding_error(set_name(index, pts) + ": cropping " +
                                         std::to_string(cropped) + " lines leaves nothing of the " +
                                         std::to_string(width) + "x" + std::to_string(height) +
                                         " video"));
  }
  picture.height = static_cast<std::uint16_t>(height - cropped);
  picture.dy -= edit.crop_top;
  return picture;
}

std::optional<VideoRate> video_rate_named(std::string_view name) {
  for (const VideoRate& rate : kRates) {
    if (rate.name == name) return rate;
  }
  return std::nullopt;
}

std::optional<std::string> edit_problem(const Edit& edit) {
  if (!within_edit_range(edit.shift)) return "the shift is too large";
  if (edit.sync) {
    const SyncPoints& s = *edit.sync;
    for (const std::int64_t t : {s.a, s.a2, s.b, s.b2}) {
      if (!within_edit_range(t)) return "a sync time is too large";
    }
    if (s.a == s.b) return "the sync points must be at different times";
    // Both intervals must run in the same direction and the target one must not be empty, so the
    // map is strictly increasing.
    if ((s.b > s.a) != (s.b2 > s.a2) || s.a2 == s.b2) {
      return "the sync must keep the display sets in their order";
    }
  }
  if (edit.crop_width.has_value() != edit.crop_height.has_value()) {
    return "a centred crop needs a width and a height";
  }
  if (edit.crop_width) {
    if (*edit.crop_width == 0 || *edit.crop_height == 0) return "the crop size must not be 0";
    if (edit.crop_top || edit.crop_bottom) {
      return "a crop by lines and a crop to a size cannot be combined";
    }
  }
  if (edit.move_y < -0xFFFF || edit.move_y > 0xFFFF) return "the move is too large";
  if (edit.forced_from && edit.forced_to && *edit.forced_from > *edit.forced_to) {
    return "the forced range ends before it starts";
  }
  return std::nullopt;
}

TrackEditor::TrackEditor(const Edit& edit) : edit_(edit) {
  if (edit.fps) {
    // A rate change scales times by from.num·to.den / (from.den·to.num): 24 to 25 fps maps 90000
    // ticks to 86400.
    const i128 up = i128{edit.fps->from.numerator} * edit.fps->to.denominator;
    const i128 down = i128{edit.fps->from.denominator} * edit.fps->to.numerator;
    p_ *= up;
    q_ *= up;
    d_ *= down;
  }
  if (edit.sync) {
    // t -> a2 + (t - a) * k / s, with s > 0 (the signs agree).
    const SyncPoints& sp = *edit.sync;
    i128 k = i128{sp.b2} - sp.a2;
    i128 s = i128{sp.b} - sp.a;
    // Flipping both signs keeps k / s and keeps d_ positive, which floor_div requires.
    if (s < 0) {
      k = -k;
      s = -s;
    }
    // Putting the current map (p t + q) / d into the sync line gives ((p t + q - a d) k + a2 d s)
    // / (d s); sync points 0→0 and 900000→450000 halve every time.
    q_ = (q_ - i128{sp.a} * d_) * k + i128{sp.a2} * d_ * s;
    p_ *= k;
    d_ *= s;
  }
  // The shift is added last, in output ticks, after any rate change and sync.
  q_ += i128{edit.shift} * d_;
  // Only a crop or a move changes positions; without one, edit_set leaves WDS, ODS and object
  // positions alone.
  moves_picture_ = edit.crop_top || edit.crop_bottom || edit.crop_width || edit.move_y;
}

Result<TrackEditor> TrackEditor::create(const Edit& edit) {
  if (auto problem = edit_problem(edit)) return fail(PgsError::encoding_error(*problem));
  return TrackEditor(edit);
}

std::int64_t TrackEditor::map_time(std::uint64_t ticks) const {
  // Rounding example: p = 24, q = 0, d = 25, t = 1 gives floor(73 / 50) = 1, the nearest tick to
  // 0.96.
  const i128 t = std::min(ticks, kMaxInputTicks);
  // Nearest tick, halves upward: floor((2n + d) / 2d).
  const i128 rounded = floor_div(2 * (p_ * t + q_) + d_, 2 * d_);
  constexpr i128 lo = std::numeric_limits<std::int64_t>::min();
  constexpr i128 hi = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::clamp(rounded, lo, hi));
}

Result<void> TrackEditor::push(const DisplaySetView& set, const Emit& emit) {
  // index counts every pushed set, held and dropped ones included, for error messages.
  const std::uint64_t index = pushed_++;
  const std::int64_t time = map_time(set.pts);
  // A held set ends where this one starts, so it is shown only when this set starts after zero; at
  // exactly zero it is dropped.
  if (auto r = release_held(time > 0, emit); !r) return r;
  // A set before zero replaces the hold, the previous one having been released above; epoch_ still
  // learns its definitions for a later rebuild.
  if (time < 0) {
    held_ = set.to_owned();
    epoch_.remember(held_);
    held_index_ = index;
    holding_ = true;
    return {};
  }
  // The first display set after those dropped may rely on their definitions.
  if (!emitted_ && dropped_ > 0 && set.composition_state != CompositionState::EpochStart) {
    // Only the first emitted set is rebuilt; an epoch start already carries its own definitions.
    const DisplaySet owned = set.to_owned();
    epoch_.remember(owned);
    return edit_first(owned, index, emit);
  }
  return edit_set(set, index, emit);
}

Result<void> TrackEditor::finish(const Emit& emit) {
  // Nothing follows: a subtitle it shows stays on screen past zero.
  return release_held(true, emit);
}

Result<void> TrackEditor::release_held(bool on_screen, const Emit& emit) {
  if (!holding_) return {};
  holding_ = false;
  const DisplaySet held = std::move(held_);
  // Seen only when it shows objects and stays on screen past zero.
  const auto& pcs = held.segments.front().payload;
  if (!on_screen || pcs.size() <= pgs::kPcsHeaderSize || pcs[kObjectCountAt] == 0) {
    ++dropped_;
    return {};
  }
  return edit_first(held, held_index_, emit);
}

Result<void> TrackEditor::edit_first(const DisplaySet& set, std::uint64_t index, const Emit& emit) {
  std::optional<DisplaySet> made;
  // made owns a rebuilt set for the duration of the call; an epoch start is used as it is.
  const DisplaySet& whole =
      set.composition_state == CompositionState::EpochStart ? set : made.emplace(made_whole(set));
  const std::vector<PgsSegmentView> views(whole.segments.begin(), whole.segments.end());
  return edit_set(DisplaySetView{views, whole.pts, whole.pts_ms, whole.composition_state}, index,
                  emit);
}

DisplaySet TrackEditor::made_whole(const DisplaySet& set) const {
  if (set.segments.empty()) return set;
  const PgsSegment& head = set.segments.front();
  const auto pcs =
      head.segment_type == SegmentType::Pcs ? PcsData::parse(head.payload) : std::nullopt;
  if (!pcs) return set;  // no composition to read what it shows from
  PgsSegment composition = head;
  // The copied PCS becomes an epoch start with no palette-only update, so it stands on its own.
  composition.payload[kStateAt] = kEpochStart;
  composition.payload[kPaletteUpdateAt] = 0;
  DisplaySet whole{{std::move(composition)}, set.pts, set.pts_ms, CompositionState::EpochStart};
  // The palette and objects the composition names come from definitions epoch_ remembered from
  // earlier sets, placed after the PCS and before a new END.
  epoch_.append_definitions(pcs->palette_id, pcs->objects, head, whole.segments);
  whole.segments.push_back(PgsSegment{{}, head.pts, head.dts, SegmentType::End});
  return whole;
}

Result<void> TrackEditor::place_windows(std::span<std::uint8_t> wds, const Picture& picture,
                                        std::uint64_t index, std::uint64_t pts) {
  // Cleared for each WDS; a later set without a WDS keeps these window deltas for its objects.
  windows_.clear();
  if (wds.empty()) return {};
  // The declared count is capped by the entries the payload really holds.
  const std::size_t count = std::min<std::size_t>(wds[0], (wds.size() - 1) / pgs::kWindowSize);
  // Each window's place after the move, and on each axis the span of all
  // of them, so that windows that fit together move together.
  struct Placed {
    std::size_t at;
    std::int64_t x, y, w, h;
  };
  std::vector<Placed> placed;
  std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  for (std::size_t i = 0; i < count; ++i) {
    // Each entry: the id at 0, then x, y, width and height as big-endian u16s from offset 1.
    const std::size_t at = 1 + i * pgs::kWindowSize;
    const std::uint16_t w = bytes::load_be16(wds, at + 5);
    const std::uint16_t h = bytes::load_be16(wds, at + 7);
    // A window larger than the new frame cannot be fitted, so the edit fails.
    if (w > picture.width || h > picture.height) {
      return fail(too_large(index, pts, "window", wds[at], w, h, picture.width, picture.height));
    }
    const Placed p{at, bytes::load_be16(wds, at + 1) + picture.dx,
                   bytes::load_be16(wds, at + 3) + picture.dy, w, h};
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x + p.w);
    bottom = std::max(bottom, p.y + p.h);
    placed.push_back(p);
  }
  // On one axis: where a window at `pos` of `size` goes.
  const auto place = [](std::int64_t pos, std::int64_t size, std::int64_t first, std::int64_t end,
                        std::int64_t frame) {
    // When the windows' span fits, all move by the one shift that fits the span, keeping their
    // layout; otherwise each is fitted alone. On an 800-line frame, windows at y 700 and 780, each
    // 60 high, span 700..840; the span moves to 644, so they land at 644 and 724.
    if (end - first <= frame) return pos + fit(first, end - first, frame) - first;
    return fit(pos, size, frame);
  };
  for (const Placed& p : placed) {
    const std::int64_t x = place(p.x, p.w, left, right, picture.width);
    const std::int64_t y = place(p.y, p.h, top, bottom, picture.height);
    // The recorded delta runs from the window's stored position to its final one, covering both
    // the picture move and the fit.
    const std::int64_t dx = x - bytes::load_be16(wds, p.at + 1);
    const std::int64_t dy = y - bytes::load_be16(wds, p.at + 3);
    bytes::store_be16(wds, p.at + 1, static_cast<std::uint16_t>(x));
    bytes::store_be16(wds, p.at + 3, static_cast<std::uint16_t>(y));
    windows_.push_back(
        Window{wds[p.at], static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy)});
  }
  return {};
}

void TrackEditor::place_objects(std::span<std::uint8_t> pcs, const Picture& picture) const {
  std::size_t at = pgs::kPcsHeaderSize;
  // Composition objects follow the PCS header; a cropped one carries a further kCropSize bytes.
  for (std::size_t i = 0; i < pcs[kObjectCountAt]; ++i) {
    if (at + pgs::kCompositionObjectSize > pcs.size()) return;
    const std::uint8_t window = pcs[at + 2];
    std::int64_t dx = picture.dx;
    std::int64_t dy = picture.dy;
    // An object in a placed window moves with that window; otherwise it takes the picture's own
    // delta.
    for (const Window& w : windows_) {
      if (w.id == window) {
        dx = w.dx;
        dy = w.dy;
      }
    }
    std::int64_t x = bytes::load_be16(pcs, at + 4) + dx;
    std::int64_t y = bytes::load_be16(pcs, at + 6) + dy;
    // What the screen shows of the object: its crop when it has one.
    const bool cropped = pcs[at + 3] & kCroppedFlag;
    const auto size = object_sizes_.find(bytes::load_be16(pcs, at));
    // Fitted by what shows: the crop's width and height at +4 and +6, else the object's size from
    // its ODS; an object of unknown size is only clamped.
    if (cropped && at + pgs::kCompositionObjectSize + pgs::kCropSize <= pcs.size()) {
      const std::size_t crop = at + pgs::kCompositionObjectSize;
      x = fit(x, bytes::load_be16(pcs, crop + 4), picture.width);
      y = fit(y, bytes::load_be16(pcs, crop + 6), picture.height);
    } else if (!cropped && size != object_sizes_.end()) {
      x = fit(x, size->second.first, picture.width);
      y = fit(y, size->second.second, picture.height);
    }
    bytes::store_be16(pcs, at + 4, clamp_u16(x));
    bytes::store_be16(pcs, at + 6, clamp_u16(y));
    at += pgs::kCompositionObjectSize + (cropped ? pgs::kCropSize : 0);
  }
}

void TrackEditor::set_forced(std::span<std::uint8_t> pcs) const {
  std::size_t at = pgs::kPcsHeaderSize;
  for (std::size_t i = 0; i < pcs[kObjectCountAt]; ++i) {
    if (at + pgs::kCompositionObjectSize > pcs.size()) return;
    std::uint8_t& flags = pcs[at + 3];
    // edit_.forced is present whenever this runs; its value chooses between setting and clearing
    // the flag.
    flags = *edit_.forced ? (flags | kForcedFlag) : (flags & ~kForcedFlag);
    // The step reads the flags after the write, which leaves the cropped bit unchanged.
    at += pgs::kCompositionObjectSize + ((flags & kCroppedFlag) ? pgs::kCropSize : 0);
  }
}

std::span<std::uint8_t> TrackEditor::rewrite(std::span<const std::uint8_t> payload) {
  // Buffers are pooled: used_ restarts at 0 for each set, so a copy made here is overwritten by a
  // later set and is valid only until then.
  if (used_ == rewritten_.size()) rewritten_.emplace_back();
  std::vector<std::uint8_t>& copy = rewritten_[used_++];
  copy.assign(payload.begin(), payload.end());
  return copy;
}

Result<void> TrackEditor::edit_set(const DisplaySetView& set, std::uint64_t index,
                                   const Emit& emit) {
  const auto moved = [this](std::uint64_t ticks) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(map_time(ticks), 0));
  };
  emitted_ = true;
  const std::uint64_t pts = moved(set.pts);
  // The forced range is compared with the output time, bounds inclusive, open where absent.
  const bool forced = edit_.forced && pts >= edit_.forced_from.value_or(0) &&
                      pts <= edit_.forced_to.value_or(std::numeric_limits<std::uint64_t>::max());
  segments_.assign(set.segments.begin(), set.segments.end());
  used_ = 0;

  // The composition's frame, when it has one to read.
  std::optional<Picture> picture;
  std::optional<std::size_t> pcs;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const PgsSegmentView& s = segments_[i];
    // The last PCS with a full header is the one edited.
    if (s.segment_type == SegmentType::Pcs && s.payload.size() >= pgs::kPcsHeaderSize) pcs = i;
  }
  if (moves_picture_ && pcs) {
    const auto& payload = segments_[*pcs].payload;
    auto found =
        picture_of(bytes::load_be16(payload, 0), bytes::load_be16(payload, 2), index, set.pts);
    if (!found) return fail(std::move(found.error()));
    picture = *found;
    if (set.composition_state == CompositionState::EpochStart) {
      windows_.clear();
      object_sizes_.clear();
    }
  }

  // Windows first: the objects of the composition move with theirs.
  for (PgsSegmentView& s : segments_) {
    if (!picture) break;
    if (s.segment_type == SegmentType::Wds) {
      std::span<std::uint8_t> wds = rewrite(s.payload);
      if (auto r = place_windows(wds, *picture, index, set.pts); !r) return r;
      s.payload = wds;
    } else if (s.segment_type == SegmentType::Ods && s.payload.size() >= kOdsSizeAt + 4 &&
               (s.payload[3] & kOdsFirstBit)) {
      const std::uint16_t w = bytes::load_be16(s.payload, kOdsSizeAt);
      const std::uint16_t h = bytes::load_be16(s.payload, kOdsSizeAt + 2);
      // Sizes persist across the epoch's sets, so a PCS can fit an object defined earlier.
      object_sizes_.insert_or_assign(bytes::load_be16(s.payload, 0), std::pair(w, h));
      if (w > picture->width || h > picture->height) {
        return fail(too_large(index, set.pts, "object", bytes::load_be16(s.payload, 0), w, h,
                              picture->width, picture->height));
      }
    }
  }
  for (PgsSegmentView& s : segments_) {
    s.pts = moved(s.pts);
    s.dts = moved(s.dts);
  }
  if (pcs && (picture || edit_.fps || forced)) {
    PgsSegmentView& s = segments_[*pcs];
    std::span<std::uint8_t> payload = rewrite(s.payload);
    if (picture) {
      bytes::store_be16(payload, 0, picture->width);
      bytes::store_be16(payload, 2, picture->height);
      place_objects(payload, *picture);
    }
    if (edit_.fps) payload[kFrameRateAt] = edit_.fps->to.code;
    if (forced) set_forced(payload);
    s.payload = payload;
  }
  return emit(
      DisplaySetView{segments_, pts, static_cast<double>(pts) / 90.0, set.composition_state});
}

Result<TrackEditors> TrackEditors::create(const Edit& edit) {
  if (auto problem = edit_problem(edit)) return fail(PgsError::encoding_error(*problem));
  return TrackEditors(edit);
}

Result<void> TrackEditors::push(std::uint32_t track_id, const DisplaySetView& set,
                                const Emit& emit) {
  // Linear search over the editors; each track keeps its own time, hold and window state.
  auto editor = std::ranges::find(editors_, track_id, &decltype(editors_)::value_type::first);
  // The edit's values were checked by create().
  if (editor == editors_.end()) {
    editor = editors_.insert(editors_.end(), {track_id, TrackEditor(edit_)});
  }
  return editor->second.push(set,
                             [&](const DisplaySetView& edited) { return emit(track_id, edited); });
}

Result<void> TrackEditors::finish(const Emit& emit) {
  // Held sets are released in the order the tracks first appeared; the first error stops the rest.
  for (auto& [id, editor] : editors_) {
    const std::uint32_t track_id = id;
    auto r = editor.finish([&](const DisplaySetView& edited) { return emit(track_id, edited); });
    if (!r) return r;
  }
  return {};
}

std::uint64_t TrackEditors::dropped(std::uint32_t track_id) const {
  const auto editor = std::ranges::find(editors_, track_id, &decltype(editors_)::value_type::first);
  return editor == editors_.end() ? 0 : editor->second.dropped();
}

std::uint64_t TrackEditors::dropped() const {
  std::uint64_t total = 0;
  for (const auto& [id, editor] : editors_) total += editor.dropped();
  return total;
}

}  // namespace capsift
