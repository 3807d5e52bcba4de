// The per-track output plan of the commands that write a file per track
// (extract, ocr): the name of each track's file, one owner per file, and
// the folders made for them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capsift/types.hpp"

namespace capsift::cli {

struct OutputPlan {
  std::string output;               // the -o value; "" with --media-server-names alone
  bool media_server_names = false;  // --media-server-names
  // Whether names come from a template (output_names.hpp): several inputs,
  // --media-server-names, a folder or fields in -o. Otherwise the one track
  // goes to `output` itself and several to <stem>_track<id>.<ext> beside it.
  bool named = false;
  std::string extension = ".sup";  // of the names the tool makes up

  // The file of every track of `tracks` (one input's, in order).
  std::vector<std::string> track_paths(std::string_view input,
                                       std::span<const PgsTrackInfo> tracks) const;
  // The file of each of `ids`, by the plain rule (not named).
  std::vector<std::string> plain_paths(std::span<const std::uint32_t> ids) const;
};

// The files of a run, each with the one track that may write it. Paths are
// compared as written, made normal ("a/./b" is "a/b").
class PathClaims {
 public:
  // Claims `path` for `owner` ("track 3", "track 3 of a.mkv"); when another
  // owner has it, the message "Two tracks would be written to <path>:
  // <other> and <owner>\n".
  std::optional<std::string> claim(const std::string& path, std::string owner);

 private:
  std::vector<std::pair<std::string, std::string>> owners_;  // normal path, owner
};

// Makes the folders above `path`, where a name template may put a file.
// A folder that cannot be made fails the file's open, which says why.
void make_parent_folders(const std::string& path);

}  // namespace capsift::cli
