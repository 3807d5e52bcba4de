// One PGS elementary stream of a transport stream, as track discovery finds
// it and the clip-information fallback completes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace capsift::m2ts {

struct M2tsPgsTrack {
  std::uint16_t pid = 0;                // also the track id users see
  std::optional<std::string> language;  // normalised; from the PMT or the clip information

  friend bool operator==(const M2tsPgsTrack&, const M2tsPgsTrack&) = default;
};

}  // namespace capsift::m2ts
