/*
 * Chooses each track's output path from a plan and reports two tracks aiming at one file.
 */
#include "capsift/output_names.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace capsift {

std::vector<std::string> OutputPlan::track_paths(std::string_view input,
                                                 std::span<const PgsTrackInfo> tracks) const {
  if (named) return output_names(output, media_server_names, input, tracks, extension);
  std::vector<std::uint32_t> ids;
  for (const PgsTrackInfo& t : tracks) ids.push_back(t.track_id);
  return plain_paths(ids);
}

std::vector<std::string> OutputPlan::plain_paths(std::span<const std::uint32_t> ids) const {
  // A single track writes to -o as given; several get per-id names, so "out.sup" with ids 2 and 5
  // gives "out_track2.sup" and "out_track5.sup".
  if (ids.size() == 1) return {output};
  const OutputNaming naming = split_output_path(output);
  std::vector<std::string> paths;
  for (const std::uint32_t id : ids) paths.push_back(naming.track_path(id));
  return paths;
}

std::optional<std::string> PathClaims::claim(const std::string& path, std::string owner) {
  // Paths are compared after lexical normalisation, so "a/./b.sup" and "a/b.sup" collide; links
  // are not resolved.
  std::string key = std::filesystem::path(path).lexically_normal().string();
  const auto other = std::ranges::find(owners_, key, &decltype(owners_)::value_type::first);
  if (other != owners_.end()) {
    return "Two tracks would be written to " + path + ": " + other->second + " and " + owner + "\n";
  }
  owners_.emplace_back(std::move(key), std::move(owner));
  return std::nullopt;
}

void make_parent_folders(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // Errors are ignored; nothing is reported from here.
  std::error_code ignored;
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
}

}  // namespace capsift
