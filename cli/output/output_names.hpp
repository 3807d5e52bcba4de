// Output names from a template, for extractions that write many files.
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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/types.hpp"

namespace capsift::cli {

// The names media servers (Jellyfin, Plex, Kodi) take for subtitles beside
// a video "<stem>.mkv": "<stem>.<lang>[.forced].sup". A later track whose
// name would repeat an earlier one's gets its id as well.
inline constexpr std::string_view kMediaServerTemplate = "{stem}.{lang}{forced}.sup";
inline constexpr std::string_view kMediaServerRepeatTemplate = "{stem}.{lang}.{id}{forced}.sup";
// Inside a folder given as "-o DIR/".
inline constexpr std::string_view kFolderTemplate = "{stem}_track{id}.sup";

// Whether `output` names a folder to write into: it ends in "/" or is an
// existing directory.
bool names_folder(std::string_view output);

// The message for a template with an unknown field or an unclosed brace
// ("Unknown field in -o: {x} (use {stem}, {id}, {lang}, {forced},
// {default} or {name})\n"); nothing when it is sound.
std::optional<std::string> template_error(std::string_view pattern);

// `pattern` with its fields filled in for `track` of the input `input`.
std::string fill_template(std::string_view pattern, std::string_view input,
                          const PgsTrackInfo& track);

// The output path of every track of `tracks` (one input's, in order) under
// the options: a -o template as it is, "DIR/" with kFolderTemplate, or
// --media-server-names (in `output` as a folder, or beside the input when
// `output` is empty). The names the tool makes up end in `extension`
// (".sup" for subtitle streams, ".srt" for text).
std::vector<std::string> output_names(std::string_view output, bool media_server_names,
                                      std::string_view input, std::span<const PgsTrackInfo> tracks,
                                      std::string_view extension = ".sup");

}  // namespace capsift::cli
