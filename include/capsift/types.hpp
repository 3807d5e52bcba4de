// The public records shared by every container reader and the tool.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/export.hpp"

namespace capsift {

enum class ContainerFormat : std::uint8_t {
  Matroska = 0,
  M2ts = 1,             // 192-byte packets: 4-byte prefix + 188-byte TS packet
  TransportStream = 2,  // plain 188-byte packets
  Sup = 3,
  Playlist = 4,  // a Blu-ray playlist (.mpls) or disc folder: its clips on one timeline
};

// "Matroska", "M2ts", "TransportStream", "Sup" or "Playlist".
CAPSIFT_API std::string_view to_string(ContainerFormat format);

struct PgsTrackInfo {
  std::uint32_t track_id =
      0;  // Matroska track number, TS PID (a playlist's: its first clip's), or 0 for .sup
  std::optional<std::string> language;
  std::optional<std::string> name;
  std::optional<std::uint64_t> display_set_count;  // as announced by the container
  std::optional<bool> is_default;
  std::optional<bool> is_forced;
  std::optional<bool> has_cues;
  ContainerFormat container = ContainerFormat::Sup;

  friend bool operator==(const PgsTrackInfo&, const PgsTrackInfo&) = default;
};

// One file's container and PGS tracks, as `capsift tracks` shows them.
struct FileDescription {
  ContainerFormat format = ContainerFormat::Sup;
  // to_string(format), except "WebM" for a Matroska file whose EBML header
  // names the WebM subset.
  std::string container;
  std::vector<PgsTrackInfo> tracks;  // container order
};

struct TrackDisplaySet {
  std::uint32_t track_id = 0;
  std::optional<std::string> language;
  ContainerFormat container = ContainerFormat::Sup;
  DisplaySet display_set;
};

struct TrackDisplaySets {
  PgsTrackInfo track;
  std::vector<DisplaySet> display_sets;
};

// Receives the display sets of an extraction one at a time, with the track
// each belongs to. An error it returns ends the extraction.
using TrackVisitor = std::function<Result<void>(const PgsTrackInfo& track, DisplaySet&& set)>;

// The same, each display set a view into the extraction's own buffers,
// valid only during the call (see PgsSegmentView).
using TrackViewVisitor =
    std::function<Result<void>(const PgsTrackInfo& track, const DisplaySetView& set)>;

struct IoStats {
  std::uint64_t file_size = 0;   // 0 when unknown
  std::uint64_t bytes_read = 0;  // consumed through reads; skips and seeks not counted

  friend bool operator==(const IoStats&, const IoStats&) = default;
};

enum class MkvStrategy : std::uint8_t {
  Auto = 0,        // cue index and parallel collection allowed
  Sequential = 1,  // clusters front to back
};

// Where a file is kept, which decides how a cue index's scattered reads are
// made.
enum class Storage : std::uint8_t {
  // From the file system: network file systems (NFS, SMB, 9P, Ceph, AFS)
  // and FUSE mounts count as Remote, every other as Local.
  Auto = 0,
  // A local disk: each reading thread reads its blocks in turn through the
  // page cache, with the kernel asked to read ahead of it.
  Local = 1,
  // A network share, where every request waits a round trip: all the reads
  // of a round of cue points are planned first and made together, many in
  // flight, to the byte where the file system allows it (bypassing the
  // page cache), and the blocks are then parsed from memory.
  Remote = 2,
};

}  // namespace capsift
