/*
 * Turns an -o value into one output file name per subtitle track. A template is a path whose
 * components may hold {field} placeholders. template_error rejects unknown or unclosed fields.
 * fill_template fills each '/'-separated component through fill_fields and field_value.
 * output_names picks the template: the media-server one, the folder one, or -o itself.
 */
#include "capsift/output_names.hpp"

#include <filesystem>
#include <system_error>

#include <algorithm>

namespace capsift {
namespace {

// The only fields template_error accepts; field_value reads any other name as {name}.
constexpr std::string_view kFields[] = {"stem", "id", "lang", "forced", "default", "name"};

// A field's value made safe to stand in a file name.
std::string as_name_part(std::string value) {
  // A '/' in a value would add a folder level, so "en/us" becomes "en_us".
  for (char& c : value) {
    if (c == '/' || c == '\0') c = '_';
  }
  return value;
}

// A missing language falls back to "und" and a missing name to empty text; forced and default
// yield ".forced" or ".default" when set, and nothing otherwise.
std::string field_value(std::string_view field, std::string_view input, const PgsTrackInfo& track) {
  if (field == "stem") return std::filesystem::path(input).stem().string();
  if (field == "id") return std::to_string(track.track_id);
  if (field == "lang") return as_name_part(track.language.value_or("und"));
  if (field == "forced") return track.is_forced.value_or(false) ? ".forced" : "";
  if (field == "default") return track.is_default.value_or(false) ? ".default" : "";
  return as_name_part(track.name.value_or(""));
}

std::string folder_prefix(std::string_view folder) {
  if (folder.empty() || folder.ends_with('/')) return std::string(folder);
  return std::string(folder) + "/";
}

// A built-in template (each ends in ".sup") with another extension.
std::string with_extension(std::string_view pattern, std::string_view extension) {
  // Cuts exactly four characters and appends `extension` as given, so any dot must be part of
  // `extension`.
  pattern.remove_suffix(std::string_view(".sup").size());
  return std::string(pattern) + std::string(extension);
}

}  // namespace

// A trailing '/' marks a folder even before it exists; otherwise only an existing directory
// counts, and a failed check counts as no folder.
bool names_folder(std::string_view output) {
  if (output.ends_with('/')) return true;
  std::error_code ec;
  return !output.empty() && std::filesystem::is_directory(std::filesystem::path(output), ec);
}

bool uses_name_template(std::string_view output, bool media_server_names) {
  return media_server_names || names_folder(output) || output.find('{') != std::string_view::npos;
}

std::optional<std::string> template_error(std::string_view pattern) {
  // Each '{' pairs with the first '}' after it, so "{a{id}" is reported whole; a '{' with no '}'
  // is reported together with the rest of the pattern.
  for (std::size_t open = pattern.find('{'); open != std::string_view::npos;
       open = pattern.find('{', open + 1)) {
    const std::size_t close = pattern.find('}', open);
    const std::string_view field =
        pattern.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
    bool known = close != std::string_view::npos;
    if (known) known = std::ranges::find(kFields, field) != std::end(kFields);
    if (!known) {
      return "Unknown field in -o: " +
             std::string(pattern.substr(open, close == std::string_view::npos
                                                  ? std::string_view::npos
                                                  : close - open + 1)) +
             " (use {stem}, {id}, {lang}, {forced}, {default} or {name})\n";
    }
  }
  return std::nullopt;
}

namespace {

// `pattern`'s fields filled in, with nothing else changed.
std::string fill_fields(std::string_view pattern, std::string_view input,
                        const PgsTrackInfo& track) {
  std::string out;
  std::size_t at = 0;
  // A '{' with no later '}' ends the scan and leaves it and the rest as literal text; scanning
  // resumes after each '}', so filled-in text is never scanned again.
  for (std::size_t open = pattern.find('{'); open != std::string_view::npos;
       open = pattern.find('{', at)) {
    const std::size_t close = pattern.find('}', open);
    if (close == std::string_view::npos) break;
    out += pattern.substr(at, open - at);
    out += field_value(pattern.substr(open + 1, close - open - 1), input, track);
    at = close + 1;
  }
  out += pattern.substr(at);
  return out;
}

}  // namespace

std::string fill_template(std::string_view pattern, std::string_view input,
                          const PgsTrackInfo& track) {
  std::string out;
  // Example: "out/{lang}/{stem}.sup" with language "en" and input "film.mkv" gives
  // "out/en/film.sup".
  for (std::size_t begin = 0;;) {
    const std::size_t slash = pattern.find('/', begin);
    const std::string_view component =
        pattern.substr(begin, slash == std::string_view::npos ? slash : slash - begin);
    std::string filled = fill_fields(component, input, track);
    // A folder that the filled-in values make "." or ".." would lead out of
    // the folder the template names.
    if (filled != component && (filled == "." || filled == "..")) filled = "_";
    out += filled;
    if (slash == std::string_view::npos) return out;
    out += '/';
    begin = slash + 1;
  }
}

std::vector<std::string> output_names(std::string_view output, bool media_server_names,
                                      std::string_view input, std::span<const PgsTrackInfo> tracks,
                                      std::string_view extension) {
  std::vector<std::string> names;
  names.reserve(tracks.size());
  if (media_server_names) {
    // Media-server names go into -o as a folder, or beside the input when -o is empty, so input
    // "/m/film.mkv" gives the folder "/m/".
    const std::string folder =
        output.empty() ? folder_prefix(std::filesystem::path(input).parent_path().string())
                       : folder_prefix(output);
    for (const PgsTrackInfo& track : tracks) {
      std::string name =
          folder + fill_template(with_extension(kMediaServerTemplate, extension), input, track);
      // A name already taken by an earlier track is rebuilt from the repeat template.
      if (std::ranges::find(names, name) != names.end()) {
        name = folder +
               fill_template(with_extension(kMediaServerRepeatTemplate, extension), input, track);
      }
      names.push_back(std::move(name));
    }
    return names;
  }
  // A folder -o without fields gets the folder template appended; any other -o is the template
  // itself.
  const std::string pattern =
      names_folder(output) && output.find('{') == std::string_view::npos
          ? folder_prefix(output) + with_extension(kFolderTemplate, extension)
          : std::string(output);
  for (const PgsTrackInfo& track : tracks) names.push_back(fill_template(pattern, input, track));
  return names;
}

}  // namespace capsift
