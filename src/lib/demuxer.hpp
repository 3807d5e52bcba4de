// The seam between the Extractor and the container readers.
//
// Each container folder (mkv/, m2ts/, sup/, bluray/) provides one
// DemuxerEntry: a recogniser (a probe of the file's first bytes, or for a
// Blu-ray title a test of the path), an open that runs the container's
// metadata pass once and builds its reading of the requested tracks and
// time range, and a describe that lists the tracks without building a
// reading. Detection walks the entries in order (lib/detect.hpp); nothing
// outside a container's folder names its internals.
//
// Beyond that, an entry declares the optional abilities its container has,
// as callbacks that are null where it has none: the operations that can use
// one ask for it instead of testing the format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capsift/api.hpp"
#include "capsift/check.hpp"
#include "capsift/error.hpp"
#include "capsift/options.hpp"
#include "capsift/sup_writer.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"
#include "seek/start_search.hpp"

namespace capsift::lib {

// One reading of a file's selected tracks, front to back.
class Demuxer {
 public:
  virtual ~Demuxer() = default;

  // The next display set of a selected track, an error, or nothing at the
  // end. After an error or the end every call yields nothing. The Extractor
  // filters by time in any case; a demuxer only uses the range to read less.
  virtual std::optional<Result<TrackDisplaySet>> next_display_set() = 0;
  // Bytes consumed through reads so far (seeks over data not counted).
  virtual std::uint64_t bytes_read() const = 0;
  // The time of the file's end in milliseconds, where the container states
  // it (Matroska's Duration, a title's playlist); for progress only.
  virtual std::optional<double> duration_ms() const { return std::nullopt; }
  // A second, independent reading of one track over the metadata this one
  // was opened with, from near `from_ms` (absent: the start of the file).
  // Used to look back for the entry point of a time range.
  virtual Result<std::unique_ptr<Demuxer>> reread(std::uint32_t track_id,
                                                  std::optional<double> from_ms) const = 0;
};

struct OpenRequest {
  std::filesystem::path path;
  ContainerFormat format = ContainerFormat::Sup;  // as the probe found it
  std::span<const std::uint32_t> tracks;          // empty: every track
  std::optional<double> start_ms;
  std::optional<double> end_ms;
  MkvStrategy strategy = MkvStrategy::Auto;
  Storage storage = Storage::Auto;
  bool clip_times = false;                       // see ExtractOptions
  std::function<void(const std::string&)> note;  // see ExtractOptions
  unsigned threads = 0;                          // the budget; see ExtractOptions
  std::optional<unsigned> playlist;              // a disc's title; see ExtractOptions
};

struct Opened {
  std::unique_ptr<Demuxer> demuxer;
  std::vector<PgsTrackInfo> tracks;  // every PGS track of the file, container order
  // The bytes the reading covers where they are not one file's (a title's
  // clips together); for progress.
  std::optional<std::uint64_t> size;
};

// The file's first bytes, as many as detection looks at.
inline constexpr std::size_t kProbeSize = 5;
using ProbeHead = std::span<const std::uint8_t, kProbeSize>;

// The input an entry opens or describes: the reader detection used, at
// offset 0, or none for an entry that recognised the path alone.
using Input = std::optional<io::SeekBufReader>;

// A walk over a track's own framing: the next display set as the framing
// delimits it (perhaps without END), nothing at the end, or a read error;
// the framing faults met on the way are appended to `findings`.
using FramingWalk =
    std::function<Result<std::optional<DisplaySet>>(std::vector<Finding>& findings)>;

struct DemuxerEntry {
  // The two recognisers; an entry has one of them.
  //
  // The format when the path alone shows it (a playlist, a disc folder),
  // asked before any file is opened.
  std::optional<ContainerFormat> (*claim)(const std::filesystem::path& path) = nullptr;
  // The container's format when `head` (and, where the first bytes are not
  // decisive, more reading through `reader`) shows it; nothing otherwise.
  // `reader` is left at offset 0 with an empty buffer.
  Result<std::optional<ContainerFormat>> (*probe)(ProbeHead head,
                                                  io::SeekBufReader& reader) = nullptr;

  Result<Opened> (*open)(Input input, const OpenRequest& request) = nullptr;
  // The tracks alone, without a reading or any display set; `request`
  // names the path, the format and the playlist.
  Result<FileDescription> (*describe)(Input& input, const OpenRequest& request) = nullptr;

  // Optional abilities, each given the Demuxer this entry's open (or its
  // reread) made, before any display set has been taken from it.
  //
  // The timestamp probe of the start search (lib/seek_start.hpp): for a
  // start time, the bytes to search and how a probe tells a unit before it
  // (seek::StartSearch). Nothing where the reading cannot be placed (no
  // times stated to interpolate between, a reading by index); it then reads
  // from where it stands.
  std::optional<seek::StartSearch> (*timestamp_probe)(Demuxer& reading, double start_ms) = nullptr;

  // The whole reading on the container's own terms (Matroska's parallel
  // cue-driven path), handing each display set to `visit` as it completes,
  // a view valid during the call. Nothing when it does not apply to the
  // file, the reading untouched; only asked with no time range or filter.
  std::optional<Result<void>> (*visit_parallel)(Demuxer& reading,
                                                const TrackViewVisitor& visit) = nullptr;
  // The reading of one track written to `out_fd` as .sup by the
  // container's own means (a .sup input's byte ranges, copied without
  // decoding); only asked without the forced filter.
  Result<SupWritten> (*copy_sup)(Demuxer& reading, int out_fd) = nullptr;
  // The display sets of the file's one track counted without assembling
  // them (a .sup file's composition segments), into `track`.
  Result<void> (*count)(Demuxer& reading, TrackCounts& track) = nullptr;
  // The file's one track walked at the level of its own framing, which the
  // reading hides (a .sup file's segments, faults and all): see FramingWalk.
  Result<FramingWalk> (*walk_framing)(Demuxer& reading) = nullptr;
};

// The tracks of `all` whose id is in `ids` (every track when `ids` is
// empty), in the container's order.
std::vector<PgsTrackInfo> select_tracks(std::vector<PgsTrackInfo> all,
                                        std::span<const std::uint32_t> ids);

}  // namespace capsift::lib
