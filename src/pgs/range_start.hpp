// Where the output of a time range begins.
//
// A PGS decoder can begin only at an Epoch Start or an Acquisition Point:
// those display sets carry every object and palette of the screen they show.
// A Normal composition (a palette update, a moved window, the clearing of a
// subtitle) refers to objects defined earlier in its epoch, so a cut that
// begins with one leaves a decoder with object ids it has never seen and the
// subtitle on screen at the cut is lost.
//
// So a range never begins with a Normal composition when an entry point comes
// before it: when the first display set at or after the start is Normal, the
// range begins instead at the last Epoch Start or Acquisition Point before it
// (which may lie before the start time) and takes every display set from
// there on. The end of the range is untouched by this. Without such an entry
// point the range begins at the first display set in range, as a plain time
// filter would.
//
// EntryHold collects, for one track, the display sets before the start from
// the latest entry point on; the readers feed it every display set they skip
// and release it at the first one in range. When the entry point lies before
// the point where reading began, a reader looks back with
// look_back_for_entry, reading ever longer stretches before the start.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/limits.hpp"

namespace capsift::pgs {

// Whether a decoder can begin at a display set of this state.
constexpr bool is_entry_point(CompositionState state) {
  return state == CompositionState::EpochStart || state == CompositionState::AcquisitionPoint;
}

// The bytes a display set occupies as stored in a .sup file.
inline std::size_t stored_size(const DisplaySet& set) {
  std::size_t bytes = 0;
  for (const PgsSegment& segment : set.segments) bytes += kPgsHeaderSize + segment.payload.size();
  return bytes;
}

// One track's display sets before the start of a range, from its latest entry
// point on. `Item` is whatever the reader hands on for a display set.
//
// The holds of one reading's tracks may share one total (`shared`, whose
// limit is kMaxEntryHoldBytes as well), so that a file of many tracks holds
// no more than one track may.
template <class Item>
class EntryHold {
 public:
  EntryHold() = default;
  explicit EntryHold(capsift::detail::HeldBytes* shared) : shared_(shared) {}
  EntryHold(const EntryHold&) = delete;
  EntryHold& operator=(const EntryHold&) = delete;
  EntryHold(EntryHold&& other) noexcept
      : items_(std::move(other.items_)),
        bytes_(std::exchange(other.bytes_, 0)),
        open_(std::exchange(other.open_, false)),
        shared_(other.shared_) {}
  EntryHold& operator=(EntryHold&& other) noexcept {
    if (this != &other) {
      clear();
      items_ = std::move(other.items_);
      bytes_ = std::exchange(other.bytes_, 0);
      open_ = std::exchange(other.open_, false);
      shared_ = other.shared_;
    }
    return *this;
  }
  ~EntryHold() { clear(); }

  // A display set before the start, `bytes` its stored size. An entry point
  // replaces everything held; a Normal one is kept only after an entry point.
  // Past kMaxEntryHoldBytes, for this track or over the total it shares, the
  // epoch is given up (nothing held), so memory stays bounded however long
  // an epoch runs.
  void skip(Item item, CompositionState state, std::size_t bytes) {
    if (is_entry_point(state)) {
      clear();
      open_ = true;
    } else if (!open_) {
      return;
    }
    bytes_ += bytes;
    if (shared_ != nullptr) shared_->add(bytes);
    if (bytes_ > kMaxEntryHoldBytes || (shared_ != nullptr && shared_->over())) {
      clear();
      return;
    }
    items_.push_back(std::move(item));
  }

  bool has_entry() const { return open_; }
  bool empty() const { return items_.empty(); }

  // What goes out before `first`, the first display set in range (nothing
  // when `first` is an entry point itself). Leaves the hold empty.
  std::vector<Item> release(CompositionState first) {
    std::vector<Item> out;
    if (!is_entry_point(first)) out = std::move(items_);
    clear();
    return out;
  }

 private:
  void clear() {
    items_.clear();
    if (shared_ != nullptr) shared_->remove(bytes_);
    bytes_ = 0;
    open_ = false;
  }

  std::vector<Item> items_;
  std::size_t bytes_ = 0;
  bool open_ = false;  // an entry point is at items_.front()
  capsift::detail::HeldBytes* shared_ = nullptr;
};

// The first look-back reads this far before the start; each further one
// twice as far, up to kMaxEntryLookbackMs.
inline constexpr double kFirstEntryLookbackMs = 10'000.0;

// What one look-back pass saw before the start.
struct LookbackPass {
  bool done = false;                  // an entry point found, or nothing more to try
  std::optional<double> earliest_ms;  // the first display set it read
};

// Runs `pass(from_ms)` for ever longer stretches before `start_ms` until one
// is done (found an entry point or cannot go on). It stops without one when
// a pass began at the track's first display set (it read nothing earlier
// than the pass before, or began at time 0) or the stretch has reached
// kMaxEntryLookbackMs.
template <class Pass>
void look_back_for_entry(double start_ms, Pass&& pass) {
  std::optional<double> earliest;
  for (double back = kFirstEntryLookbackMs;; back *= 2) {
    back = back < kMaxEntryLookbackMs ? back : kMaxEntryLookbackMs;
    const double from = start_ms - back;
    const LookbackPass seen = pass(from);
    if (seen.done || from <= 0.0 || back >= kMaxEntryLookbackMs) return;
    if (seen.earliest_ms && earliest && *seen.earliest_ms >= *earliest) return;
    if (seen.earliest_ms) earliest = seen.earliest_ms;
  }
}

}  // namespace capsift::pgs
