// Display sets: what a player shows or clears at one instant. A display set
// is a PCS, the WDS/PDS/ODS segments that belong to it, and an END.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capsift/segment.hpp"

namespace capsift {

// Byte 7 of a PCS payload, compared for equality (not a bit mask).
enum class CompositionState : std::uint8_t {
  Normal = 0x00,
  AcquisitionPoint = 0x40,
  EpochStart = 0x80,
};

std::optional<CompositionState> composition_state_from_byte(std::uint8_t byte);

struct DisplaySet {
  std::vector<PgsSegment> segments;  // PCS first and END last when assembled
  std::uint64_t pts = 0;             // PTS of the PCS, 90 kHz ticks
  double pts_ms = 0.0;               // pts / 90.0, never rounded
  CompositionState composition_state = CompositionState::Normal;

  friend bool operator==(const DisplaySet&, const DisplaySet&) = default;
};

// Groups one track's segments, in stream order, into display sets. Only a
// PCS with a readable state opens a set and only an END closes one; anything
// else that does not fit is dropped silently.
class DisplaySetAssembler {
 public:
  // Takes the segment; returns a display set when it is the END that
  // completes one.
  std::optional<DisplaySet> push(PgsSegment segment);

 private:
  std::vector<PgsSegment> pending_;
  std::uint64_t pts_ = 0;
  std::optional<CompositionState> state_;
};

}  // namespace capsift
