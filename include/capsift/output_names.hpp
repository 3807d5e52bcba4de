// The names of the files an extraction writes, one per track, as
// `capsift extract -o OUTPUT` names them: OUTPUT itself for one track;
// for several, OUTPUT's stem with _track<id> beside it (split_output_path);
// or, from a name template, a folder ("DIR/") or media-server names, each
// track's name filled in from a template (output_names). OutputPlan picks
// between them; PathClaims keeps two tracks from one file;
// refuse_input_overwrite keeps every output off the input.
//
// Output names from a template:
//
// A template is a path whose fields in braces are filled in per track:
//   {stem}     the input's file name without its extension
//   {id}       the track id
//   {lang}     the track's language, or "und" when it has none
//   {forced}   ".forced" for a forced track, else nothing
//   {default}  ".default" for a default track, else nothing
//   {name}     the track's name, or nothing
// Filled-in values never add a folder or leave one: a "/" in a track's name
// becomes "_", and a path component that they make "." or ".." is "_", so
// every output stays under the folder the template names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/export.hpp"
#include "capsift/types.hpp"

namespace capsift {

// The names media servers (Jellyfin, Plex, Kodi) take for subtitles beside
// a video "<stem>.mkv": "<stem>.<lang>[.forced].sup". A later track whose
// name would repeat an earlier one's gets its id as well.
inline constexpr std::string_view kMediaServerTemplate = "{stem}.{lang}{forced}.sup";
inline constexpr std::string_view kMediaServerRepeatTemplate = "{stem}.{lang}.{id}{forced}.sup";
// Inside a folder given as "-o DIR/".
inline constexpr std::string_view kFolderTemplate = "{stem}_track{id}.sup";

// Whether `output` names a folder to write into: it ends in "/" or is an
// existing directory.
CAPSIFT_API bool names_folder(std::string_view output);

// The message for a template with an unknown field or an unclosed brace
// ("Unknown field in -o: {x} (use {stem}, {id}, {lang}, {forced},
// {default} or {name})\n"); nothing when it is sound.
CAPSIFT_API std::optional<std::string> template_error(std::string_view pattern);

// `pattern` with its fields filled in for `track` of the input `input`.
CAPSIFT_API std::string fill_template(std::string_view pattern, std::string_view input,
                                      const PgsTrackInfo& track);

// The output path of every track of `tracks` (one input's, in order) under
// the options: a -o template as it is, "DIR/" with kFolderTemplate, or
// --media-server-names (in `output` as a folder, or beside the input when
// `output` is empty). The names the tool makes up end in `extension`
// (".sup" for subtitle streams, ".srt" for text).
CAPSIFT_API std::vector<std::string> output_names(std::string_view output, bool media_server_names,
                                                  std::string_view input,
                                                  std::span<const PgsTrackInfo> tracks,
                                                  std::string_view extension = ".sup");

// The plain names, from the output path: the file name is its last
// component (none when the path is a root, empty, or ends in ".."); the
// stem is the file name up to its last "." (the whole name when it has no
// "." or only a leading one; "output" when there is no file name); the
// extension is what follows that "." ("sup" when there is none), both with
// bytes that are not UTF-8 replaced by U+FFFD; the directory is the path
// without its last component ("" for a bare name, "." for a root or an
// empty path). A track's file is <directory>/<stem>_track<id>.<extension>.
struct CAPSIFT_API OutputNaming {
  std::string directory;
  std::string stem;
  std::string extension;

  // The file for one track, e.g. "subs/movie_track3.sup".
  std::string track_path(std::uint64_t track_id) const;
};

CAPSIFT_API OutputNaming split_output_path(std::string_view output);

// Whether the files of one input written to `output` are named from a
// template: `output` has fields or names a folder, or media-server names
// are asked for.
CAPSIFT_API bool uses_name_template(std::string_view output, bool media_server_names);

// The per-track output plan of a run that writes a file per track: the
// name of each track's file.
struct CAPSIFT_API OutputPlan {
  std::string output;               // the -o value; "" with media-server names alone
  bool media_server_names = false;  // --media-server-names
  // Whether names come from a template (output_names): several inputs,
  // media-server names, a folder or fields in the output. Otherwise the one
  // track goes to `output` itself and several to <stem>_track<id>.<ext>
  // beside it.
  bool named = false;
  std::string extension = ".sup";  // of the names made up

  // The file of every track of `tracks` (one input's, in order).
  std::vector<std::string> track_paths(std::string_view input,
                                       std::span<const PgsTrackInfo> tracks) const;
  // The file of each of `ids`, by the plain rule (not named).
  std::vector<std::string> plain_paths(std::span<const std::uint32_t> ids) const;
};

// The files of a run, each with the one track that may write it. Paths are
// compared as written, made normal ("a/./b" is "a/b").
class CAPSIFT_API PathClaims {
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
CAPSIFT_API void make_parent_folders(const std::string& path);

// Refuses, before anything is written, an output path that names the input
// file itself: the same device and inode, so another spelling of the path, a
// symbolic link or a hard link is caught too. Paths that do not exist yet
// are fine.
CAPSIFT_API Result<void> refuse_input_overwrite(const std::filesystem::path& input,
                                                std::span<const std::string> outputs);

}  // namespace capsift
