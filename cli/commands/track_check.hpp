// The check that every track id named with -t is one of the input's PGS
// tracks, made before anything is written: a typo must not pass for a
// track without subtitles.
#pragma once

#include <cstdint>
#include <span>

#include "capsift/error.hpp"
#include "capsift/types.hpp"

namespace capsift::cli {

// TrackNotFound for the first id in `ids` that no entry of `tracks` has.
Result<void> require_tracks(std::span<const PgsTrackInfo> tracks,
                            std::span<const std::uint32_t> ids);

}  // namespace capsift::cli
