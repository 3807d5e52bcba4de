// Disc folders: from what a user points at (a .mpls file, a BDMV folder or
// the folder holding it) to a title, the playlist and the clips it plays.
//
// A disc backup keeps its playlists in BDMV/PLAYLIST/<nnnnn>.mpls and its
// clips in BDMV/STREAM/<clip>.m2ts, with their clip information in
// BDMV/CLIPINF/<clip>.clpi (which the transport-stream reader finds on its
// own). A folder stands for its main title: the longest playlist, the one
// with the lowest number among equally long ones; playlists shorter than
// 10 s (menus, logos, warnings) are never the main title.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "bluray/mpls.hpp"
#include "capsift/error.hpp"

namespace capsift::bluray {

// Playlists shorter than this (45 kHz ticks) are not taken as the main title.
inline constexpr std::uint64_t kMinMainTitleTicks = 10 * 45'000;

// Whether `path` is read as a playlist: a file whose name ends in ".mpls"
// (any case), or a folder in which find_bdmv finds a disc. Other folders are
// left to the container readers (which fail on them). Asks the file system
// only whether a path is a folder, and of a folder what it holds.
bool is_playlist_input(const std::filesystem::path& path);

// A playlist file read whole (at most kMaxMplsFileSize) and parsed.
Result<Playlist> load_playlist(const std::filesystem::path& path);

// One playlist of a disc folder.
struct DiscPlaylist {
  unsigned number = 0;  // from its name: 00800.mpls is 800
  std::filesystem::path path;
  Playlist playlist;
};

// A title to read: the playlist and the folder its clips are found in.
struct Title {
  std::filesystem::path bdmv;  // the BDMV folder
  DiscPlaylist playlist;
  // The clip of each PlayItem, in order: BDMV/STREAM/<clip>.m2ts.
  std::vector<std::filesystem::path> clips;
};

// The BDMV folder of `input`: input itself when it holds PLAYLIST (any
// case), else input/BDMV (any case) when that holds one, else for a .mpls
// file the folder above its own. Nothing when there is none.
std::optional<std::filesystem::path> find_bdmv(const std::filesystem::path& input);

// Every playlist of the disc whose name is five digits and ".mpls", by
// number, handed to `visit` one at a time and let go after it: a disc may
// hold thousands, of up to a megabyte each, so callers keep what they need
// of each. Files that cannot be read as playlists are left out. At most
// kMaxDiscPlaylists are read.
Result<void> for_each_playlist(const std::filesystem::path& bdmv,
                               const std::function<void(const DiscPlaylist&)>& visit);

// The title for `input`. With `number`, that playlist of the disc; without,
// a .mpls input is its own title and a folder its main title. Errors name
// the playlist or folder at fault.
Result<Title> open_title(const std::filesystem::path& input, std::optional<unsigned> number);

// The clip file of `clip` in the disc: BDMV/STREAM/<clip>.m2ts, also found
// as "stream" and ".M2TS". The first spelling when none exists.
std::filesystem::path clip_path(const std::filesystem::path& bdmv, const std::string& clip);

}  // namespace capsift::bluray
