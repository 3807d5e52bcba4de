// The seam between the Extractor and the container readers.
//
// Each container folder (mkv/, m2ts/, sup/) provides one DemuxerEntry: a
// probe that recognises the container from the file's first bytes, an open
// that runs the container's metadata pass once and builds its reading state
// for the requested tracks and time range, and a describe that lists the
// tracks without building a reading state. Detection walks the entries in
// order (lib/detect.hpp); nothing outside a container's folder names its
// internals.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/options.hpp"
#include "capsift/sup_writer.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"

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
  // it (Matroska's Duration); for progress only.
  virtual std::optional<double> duration_ms() const { return std::nullopt; }
  // The whole reading on the demuxer's own terms (Matroska's parallel
  // cue-driven path), handing each display set to `visit` as it completes,
  // a view valid during the call. Nothing when it does not apply; only
  // asked with no time range.
  virtual std::optional<Result<void>> try_visit_parallel(const TrackViewVisitor&) {
    return std::nullopt;
  }
  // The reading written to `out_fd` as .sup by the container's own means
  // (a .sup input's byte ranges, copied without decoding), for a reading of
  // one track; nothing when the container has none.
  virtual std::optional<Result<SupWritten>> copy_as_sup(int /*out_fd*/) { return std::nullopt; }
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
};

struct Opened {
  std::unique_ptr<Demuxer> demuxer;
  std::vector<PgsTrackInfo> tracks;  // every PGS track of the file, container order
};

// The file's first bytes, as many as detection looks at.
inline constexpr std::size_t kProbeSize = 5;
using ProbeHead = std::span<const std::uint8_t, kProbeSize>;

struct DemuxerEntry {
  // The container's format when `head` (and, where the first bytes are not
  // decisive, more reading through `reader`) shows it; nothing otherwise.
  // `reader` is left at offset 0 with an empty buffer.
  Result<std::optional<ContainerFormat>> (*probe)(ProbeHead head, io::SeekBufReader& reader);
  // `reader` is the reader detection used, at offset 0.
  Result<Opened> (*open)(io::SeekBufReader reader, const OpenRequest& request);
  // The tracks alone, without a reading state or any display set.
  Result<FileDescription> (*describe)(io::SeekBufReader& reader, const std::filesystem::path& path,
                                      ContainerFormat format);
};

// The tracks of `all` whose id is in `ids` (every track when `ids` is
// empty), in the container's order.
std::vector<PgsTrackInfo> select_tracks(std::vector<PgsTrackInfo> all,
                                        std::span<const std::uint32_t> ids);

}  // namespace capsift::lib
