/*
 * Narrows a file's tracks to the requested ids in the container's order; a requested id that
 * matches no track simply yields nothing.
 */
#include "lib/demuxer.hpp"

#include <algorithm>

namespace capsift::lib {

std::vector<PgsTrackInfo> select_tracks(std::vector<PgsTrackInfo> all,
                                        std::span<const std::uint32_t> ids) {
  if (ids.empty()) return all;
  std::erase_if(
      all, [&](const PgsTrackInfo& t) { return std::ranges::find(ids, t.track_id) == ids.end(); });
  return all;
}

}  // namespace capsift::lib
