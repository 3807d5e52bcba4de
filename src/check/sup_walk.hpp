// The checker's own walk over a .sup file.
//
// The .sup reader behind the Extractor stops at the first segment it cannot
// frame, and its assembler drops what does not fit a display set; both are
// right for extraction and hide exactly what a check must report. This walk
// reads the same headed segments ("PG", PTS, DTS, type, size, payload) but
// goes on past every fault, reporting it: bytes that are not a segment are
// passed over up to the next plausible header, segments of unknown type by
// their size, and a display set interrupted by the next PCS is handed on
// without its END. Memory stays bounded: a display set that grows past
// kMaxDisplaySetSize is handed on as it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capsift/check.hpp"
#include "capsift/display_set.hpp"
#include "io/reader.hpp"

namespace capsift::check {

class SupWalk {
 public:
  // `reader` at offset 0 of a file of `file_size` bytes.
  SupWalk(io::SeekBufReader reader, std::uint64_t file_size);

  // The next display set (possibly without END), nothing at the end, or a
  // read error. Framing findings met on the way are appended to `out`,
  // with the index of the display set they belong to (display sets are
  // numbered from 0 in the order they are handed on).
  Result<std::optional<DisplaySet>> next(std::vector<Finding>& out);

 private:
  void add(std::vector<Finding>& out, FindingKind kind, std::optional<std::uint64_t> pts,
           std::string message);
  void flush_stray(std::vector<Finding>& out);
  std::optional<DisplaySet> take_open();
  // Passes over bytes that are not a segment, from `offset` on.
  Result<void> pass_over_garbage(std::uint64_t offset, std::vector<Finding>& out);

  io::SeekBufReader reader_;
  std::uint64_t file_size_ = 0;
  std::optional<DisplaySet> open_;
  std::size_t open_bytes_ = 0;
  std::uint64_t begun_ = 0;  // display sets begun
  // A run of segments outside any display set, reported as one finding.
  std::uint64_t stray_count_ = 0;
  std::uint64_t stray_pts_ = 0;
  bool done_ = false;
};

}  // namespace capsift::check
