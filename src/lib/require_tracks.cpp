/*
 * Fails with track_not_found for the first asked-for id that no track carries; an empty id list
 * succeeds.
 */
#include "capsift/api.hpp"

#include <algorithm>

namespace capsift {

Result<void> require_tracks(std::span<const PgsTrackInfo> tracks,
                            std::span<const std::uint32_t> ids) {
  for (const std::uint32_t id : ids) {
    if (std::ranges::find(tracks, id, &PgsTrackInfo::track_id) == tracks.end()) {
      return fail(PgsError::track_not_found(id));
    }
  }
  return {};
}

}  // namespace capsift
