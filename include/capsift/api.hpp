// One-call library functions for the common jobs: list a file's PGS tracks,
// extract one track or all of them, and write display sets as a .sup file.
// Each opens the file itself and closes it before returning.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/types.hpp"

namespace capsift {

// The PGS tracks of a file, in container order, without decoding any
// display set. A .sup file has one track: id 0, every optional field absent.
Result<std::vector<PgsTrackInfo>> list_pgs_tracks(const std::filesystem::path& path);

// One track's display sets in stream order. With no id, the first listed
// track (or, when none is listed, every display set). An id that matches no
// track gives an empty list.
Result<std::vector<DisplaySet>> extract_display_sets(const std::filesystem::path& path,
                                                     std::optional<std::uint32_t> track_id);

// As extract_display_sets, with the reader's statistics after the last step.
Result<std::pair<std::vector<DisplaySet>, IoStats>> extract_display_sets_with_stats(
    const std::filesystem::path& path, std::optional<std::uint32_t> track_id);

// Every track, grouped, in order of each track's first display set.
Result<std::vector<TrackDisplaySets>> extract_all_display_sets(const std::filesystem::path& path);

// Writes every segment of every display set, in order, as headed segments
// back to back; creates or truncates `path` (mode 0666 before umask). An
// empty list leaves an empty file. On a write error the file keeps what was
// written.
Result<void> write_sup_file(std::span<const DisplaySet> display_sets,
                            const std::filesystem::path& path);

}  // namespace capsift
