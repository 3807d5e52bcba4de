// Per-track output files, written as an extraction streams: each track's
// display sets go to its file as they arrive, so a run never holds the
// whole subtitle data in memory.
//
// Where the final name of a track's file is known from the start (one track
// to the -o path), the track writes through an OutputFile opened on it.
// Otherwise the final names depend on how many tracks had display sets, so
// each track writes to a pending temporary file in the output directory and
// is placed once extraction has succeeded. Either way an existing output
// file stays untouched until its track is committed, and the temporary
// files of tracks not committed are removed on release. Where a name
// template gives every track its own final name from the start, each track
// writes through an OutputFile opened on that name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/export.hpp"
#include "capsift/output_file.hpp"
#include "capsift/sup_writer.hpp"

namespace capsift {

class CAPSIFT_API TrackFiles {
 public:
  struct Track {
    std::uint32_t id;
    std::uint64_t display_sets = 0;
    std::uint64_t segments = 0;
    // The bytes written, which the file system cannot tell for a target
    // written in place (a FIFO, a device, a pipe).
    std::uint64_t bytes = 0;
    OutputFile output;
    std::optional<SupWriter> writer;  // open until finish()
  };

  // Pending temporary files are created in `directory` ("" means the
  // current one).
  explicit TrackFiles(std::filesystem::path directory);
  // Track `track_id` writes to `output` (opened on its final target); any
  // other track is an error.
  TrackFiles(std::uint32_t track_id, OutputFile output);
  // Each track writes through an OutputFile opened on `target_for(id)`,
  // its final path (a name template's), when its first display set comes.
  explicit TrackFiles(std::function<std::string(std::uint32_t track_id)> target_for);
  TrackFiles(const TrackFiles&) = delete;
  TrackFiles& operator=(const TrackFiles&) = delete;

  // Appends a display set to its track's file, creating it on first use.
  Result<void> write(std::uint32_t track_id, const DisplaySetView& set);
  // Creates the track's file, empty, unless it exists.
  Result<void> ensure(std::uint32_t track_id);
  // Fills track `track_id`'s file in one go: `fill` gets the file's
  // descriptor and returns the display sets and segments it wrote. A track
  // left without display sets is dropped unless `keep_empty`.
  struct Counts {
    std::uint64_t display_sets = 0;
    std::uint64_t segments = 0;
    std::uint64_t bytes = 0;
  };
  Result<void> fill(std::uint32_t track_id, const std::function<Result<Counts>(int fd)>& fill,
                    bool keep_empty);
  // Flushes and closes every file.
  Result<void> finish();
  // Completes track `index`'s file at `path`: the target it was opened on,
  // or for a pending file the path it is placed at (OutputFile::commit_to).
  // The third form's files are completed at their targets; `path` is not
  // looked at.
  Result<void> commit(std::size_t index, const std::string& path);

  // In order of first display set.
  const std::vector<Track>& tracks() const { return tracks_; }

 private:
  Result<Track*> track(std::uint32_t track_id);
  // The new output of a track: the opened one, or a pending file.
  Result<OutputFile> take_output(std::uint32_t track_id);

  std::filesystem::path directory_;
  std::optional<OutputFile> opened_;  // for the one track of the second form
  std::optional<std::uint32_t> opened_id_;
  std::function<std::string(std::uint32_t)> target_for_;
  std::vector<Track> tracks_;
};

}  // namespace capsift
