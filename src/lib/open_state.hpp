// Building a container's reading state: the per-format step of opening an
// Extractor (metadata pass, track list, state), shared by open and by the
// builders that re-open the file. Adding a container means adding a branch
// here; the Extractor itself does not change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"
#include "lib/container_state.hpp"

namespace capsift::lib {

struct OpenedState {
  std::unique_ptr<ContainerState> state;  // null: nothing to read
  std::vector<PgsTrackInfo> tracks;       // the selected tracks, container order
};

struct StateRequest {
  std::filesystem::path path;
  ContainerFormat format = ContainerFormat::Sup;
  MkvStrategy strategy = MkvStrategy::Auto;
  // Absent: every track. Present: only these ids (never empty here).
  std::optional<std::vector<std::uint32_t>> track_ids;
};

// `reader` is the 64 KiB reader over the file, just through detect_format
// (offset 0). Containers that read differently open the file again.
Result<OpenedState> open_state(io::SeekBufReader reader, const StateRequest& request);

// The one track of a .sup file: id 0, every optional field absent.
PgsTrackInfo sup_track_info();

}  // namespace capsift::lib

namespace capsift::lib {

// The track descriptions alone, without building a reading state or
// decoding any display set. `reader` is as for open_state.
Result<std::vector<PgsTrackInfo>> describe_tracks(io::SeekBufReader reader,
                                                  const std::filesystem::path& path,
                                                  ContainerFormat format);

}  // namespace capsift::lib
