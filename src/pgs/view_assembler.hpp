// Grouping segment views into display sets without copying their payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capsift/display_set.hpp"

namespace capsift::pgs {

// Groups one track's segments, in stream order, into display sets by the
// rules of DisplaySetAssembler, holding views rather than segments. A
// completed display set is a view of what it held, valid until the next
// push or detach.
//
// The payloads a view points into must stay where they are while it is
// held; detach() copies the held ones into memory of the assembler's own,
// for a caller about to reuse the buffer they lie in. A display set rarely
// spans blocks, so that copy is rare.
class ViewAssembler {
 public:
  ViewAssembler() = default;
  // An assembler whose held bytes count toward `shared` as well (see
  // detail::SetGrouping), which must outlive it.
  explicit ViewAssembler(detail::HeldBytes* shared) : grouping_(shared) {}

  // Takes the segment; returns a display set when it is the END that
  // completes one.
  std::optional<DisplaySetView> push(const PgsSegmentView& segment);
  // The input has ended: the display set still open, if any, as it stands.
  std::optional<DisplaySetView> finish();
  // Copies the payloads of the segments held into memory of its own.
  void detach();

 private:
  DisplaySetView close();

  // The segments of the open set; while the grouping is idle, those of the
  // set last handed over (or none).
  std::vector<PgsSegmentView> held_;
  std::vector<std::uint8_t> own_;  // the payloads detach() copied
  detail::SetGrouping grouping_;
};

}  // namespace capsift::pgs
