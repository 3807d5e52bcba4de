// Where extract writes: the per-track file names derived from the -o path,
// and the guard that keeps an output path from naming the input file.
//
// From the -o path: the file name is its last component (none when the path
// is a root, empty, or ends in ".."); the stem is the file name up to its
// last "." (the whole name when it has no "." or only a leading one;
// "output" when there is no file name); the extension is what follows that
// "." ("sup" when there is none), both with bytes that are not UTF-8
// replaced by U+FFFD; the directory is the path without its last
// component ("" for a bare name, "." for a root or an empty path). A track's
// file is <directory>/<stem>_track<id>.<extension>.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "capsift/error.hpp"

namespace capsift::cli {

struct OutputNaming {
  std::string directory;
  std::string stem;
  std::string extension;

  // The file for one track, e.g. "subs/movie_track3.sup".
  std::string track_path(std::uint64_t track_id) const;
};

OutputNaming split_output_path(std::string_view output);

// Refuses, before anything is written, an output path that names the input
// file itself: the same device and inode, so another spelling of the path, a
// symbolic link or a hard link is caught too. Paths that do not exist yet
// are fine.
Result<void> refuse_input_overwrite(const std::filesystem::path& input,
                                    std::span<const std::string> outputs);

// The size of a written file, 0 when it cannot be read.
std::uint64_t file_size_or_zero(const std::filesystem::path& path);

}  // namespace capsift::cli
