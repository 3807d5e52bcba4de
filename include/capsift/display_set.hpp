// Display sets: what a player shows or clears at one instant. A display set
// is a PCS, the WDS/PDS/ODS segments that belong to it, and an END.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capsift/export.hpp"
#include "capsift/segment.hpp"

namespace capsift {

// Byte 7 of a PCS payload, compared for equality (not a bit mask).
enum class CompositionState : std::uint8_t {
  Normal = 0x00,
  AcquisitionPoint = 0x40,
  EpochStart = 0x80,
};

CAPSIFT_API std::optional<CompositionState> composition_state_from_byte(std::uint8_t byte);

struct DisplaySet {
  // PCS first and, when assembled, END last; only the last display set of a
  // stream that ends without its END (see DisplaySetAssembler::finish) lacks
  // it.
  std::vector<PgsSegment> segments;
  std::uint64_t pts = 0;  // PTS of the PCS, 90 kHz ticks
  double pts_ms = 0.0;    // pts / 90.0, never rounded
  CompositionState composition_state = CompositionState::Normal;

  friend bool operator==(const DisplaySet&, const DisplaySet&) = default;
};

// A display set whose segments lie in memory someone else owns; see
// PgsSegmentView.
struct CAPSIFT_API DisplaySetView {
  std::span<const PgsSegmentView> segments;
  std::uint64_t pts = 0;  // PTS of the PCS, 90 kHz ticks
  double pts_ms = 0.0;    // pts / 90.0, never rounded
  CompositionState composition_state = CompositionState::Normal;

  // A display set of its own, every payload copied.
  DisplaySet to_owned() const;
};

namespace detail {

// The bytes that the assemblers of one reading hold at once for display sets
// whose END has not come, over all its tracks, against one limit: however
// many tracks a file declares, a reading holds at most that much for them.
// Shared by assemblers on one thread.
class HeldBytes {
 public:
  explicit HeldBytes(std::size_t limit) : limit_(limit) {}
  void add(std::size_t n) { held_ += n; }
  void remove(std::size_t n) { held_ -= n; }
  bool over() const { return held_ > limit_; }
  std::size_t held() const { return held_; }

 private:
  std::size_t limit_;
  std::size_t held_ = 0;
};

// The rules by which an assembler groups segments, apart from how it holds
// them, so that assemblers of owned segments and of views group alike.
// With `shared`, what it holds counts toward that reading-wide total too,
// and a set that pushes the total past its limit is dropped as one that grew
// too large.
class CAPSIFT_API SetGrouping {
 public:
  SetGrouping() = default;
  explicit SetGrouping(HeldBytes* shared) : shared_(shared) {}
  SetGrouping(const SetGrouping& other);
  SetGrouping& operator=(const SetGrouping& other);
  SetGrouping(SetGrouping&& other) noexcept;
  SetGrouping& operator=(SetGrouping&& other) noexcept;
  ~SetGrouping() { release(); }

  // What to do with a segment pushed.
  struct Step {
    bool restart = false;   // drop what is held before anything else
    bool hold = false;      // then hold the segment
    bool complete = false;  // then the held set is complete: close() it
    bool overflow = false;  // then drop what is held: it grew too large
  };
  Step push(SegmentType type, std::span<const std::uint8_t> payload, std::uint64_t pts);
  // Whether a set is held (a readable PCS came, and no END yet).
  bool open() const { return state_.has_value(); }
  std::uint64_t pts() const { return pts_; }
  // The held set's state; the grouping is then idle. Only when open().
  CompositionState close();

 private:
  // Lets go of the bytes held, in the shared total too.
  void release();

  HeldBytes* shared_ = nullptr;
  std::size_t held_bytes_ = 0;  // headers and payloads held
  std::uint64_t pts_ = 0;
  std::optional<CompositionState> state_;
};

}  // namespace detail

// Groups one track's segments, in stream order, into display sets. Only a
// PCS with a readable state opens a set and only an END closes one; anything
// else that does not fit is dropped silently: segments that arrive while no
// set is open, an open set interrupted by the next PCS, and an open set that
// grows past kMaxDisplaySetSize (limits.hpp) without its END, so that a
// stream that never completes a display set holds at most that much.
class CAPSIFT_API DisplaySetAssembler {
 public:
  DisplaySetAssembler() = default;
  // An assembler whose held bytes count toward `shared` (which must outlive
  // it) as well as toward its own limit.
  explicit DisplaySetAssembler(detail::HeldBytes* shared) : grouping_(shared) {}

  // Takes the segment; returns a display set when it is the END that
  // completes one.
  std::optional<DisplaySet> push(PgsSegment segment);

  // The input has ended right after the last segment pushed (not inside a
  // segment): returns the display set still open, if any, as it stands,
  // without an END. Streams are often cut short after their last object;
  // that display set is whole but for its END. The assembler is then idle.
  std::optional<DisplaySet> finish();

 private:
  std::vector<PgsSegment> pending_;
  detail::SetGrouping grouping_;
};

}  // namespace capsift
