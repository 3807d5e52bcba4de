// Streaming extract output: each track's display sets go to a temporary file
// in the output directory as they arrive, so a run never holds the whole
// subtitle data in memory. Once extraction has succeeded and the final names
// are known (they depend on how many tracks had display sets), each file is
// renamed into place; until then an existing output file stays untouched.
// Temporary files that were not committed are removed on release.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "lib/sup_writer.hpp"

namespace capsift::cli {

class TrackFiles {
 public:
  struct Track {
    std::uint32_t id;
    std::uint64_t display_sets = 0;
    std::uint64_t segments = 0;
    std::filesystem::path temp;
    std::optional<lib::SupWriter> writer;  // open until finish()
  };

  // Temporary files are created in `directory` ("" means the current one).
  explicit TrackFiles(std::filesystem::path directory);
  TrackFiles(const TrackFiles&) = delete;
  TrackFiles& operator=(const TrackFiles&) = delete;
  ~TrackFiles();

  // Appends a display set to its track's file, creating it on first use.
  Result<void> write(std::uint32_t track_id, const DisplaySet& set);
  // Creates the track's file, empty, unless it exists.
  Result<void> ensure(std::uint32_t track_id);
  // Fills track `track_id`'s file in one go: `fill` gets the new file's
  // descriptor and returns the display sets and segments it wrote. A track
  // left without display sets is dropped unless `keep_empty`.
  struct Counts {
    std::uint64_t display_sets = 0;
    std::uint64_t segments = 0;
  };
  Result<void> fill(std::uint32_t track_id, const std::function<Result<Counts>(int fd)>& fill,
                    bool keep_empty);
  // Flushes and closes every file.
  Result<void> finish();
  // Moves track `index`'s file to `path`, replacing what is there (through a
  // symbolic link, the link's target).
  Result<void> commit(std::size_t index, const std::filesystem::path& path);

  // In order of first display set.
  const std::vector<Track>& tracks() const { return tracks_; }

 private:
  Result<Track*> track(std::uint32_t track_id);

  std::filesystem::path directory_;
  std::vector<Track> tracks_;
};

}  // namespace capsift::cli
