/*
 * Plugs Blu-ray titles into the library's demuxer table. claim accepts any path that
 * is_playlist_input recognises. open and describe both first resolve the title from the request's
 * path and playlist number. open then starts reading the title's clips, and describe lists the
 * title's tracks.
 */
#include "bluray/demuxer.hpp"

#include <string>
#include <utility>

#include "bluray/disc.hpp"
#include "bluray/title_reader.hpp"

namespace capsift::bluray {
namespace {

std::optional<ContainerFormat> claim(const std::filesystem::path& path) {
  if (is_playlist_input(path)) return ContainerFormat::Playlist;
  return std::nullopt;
}

Result<lib::Opened> open(lib::Input, const lib::OpenRequest& request) {
  auto title = open_title(request.path, request.playlist);
  if (!title) return fail(std::move(title.error()));
  return open_title_reading(*title, request);
}

Result<FileDescription> describe(lib::Input&, const lib::OpenRequest& request) {
  auto title = open_title(request.path, request.playlist);
  if (!title) return fail(std::move(title.error()));
  auto tracks = title_tracks(*title);
  if (!tracks) return fail(std::move(tracks.error()));
  // The format name comes from to_string of the requested format, not from anything read on the
  // disc.
  return FileDescription{request.format, std::string(to_string(request.format)),
                         std::move(*tracks)};
}

}  // namespace

const lib::DemuxerEntry kTitleDemuxer{.claim = &claim, .open = &open, .describe = &describe};

}  // namespace capsift::bluray
