/*
 * Finds a disc's BDMV folder from a playlist file or from a folder, loads size-limited .mpls
 * files, and chooses a title. The title is either the playlist number asked for, the file given,
 * or the longest playlist of at least kMinMainTitleTicks. Folder and file names are matched in any
 * case through child. A Title pairs the chosen playlist with one STREAM clip path per PlayItem.
 */
#include "bluray/disc.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "capsift/limits.hpp"

namespace capsift::bluray {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The entry of `dir` named `name` in any case, the exact spelling first.
std::optional<fs::path> child(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return dir / name;
  // The folder is listed only when the exact spelling is absent; a listing error ends the scan
  // with no result, just as no match does.
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (lower(it->path().filename().string()) == lower(name)) return it->path();
  }
  return std::nullopt;
}

// Every playlist-level problem is an invalid-TS error whose message starts with the ten characters
// "playlist: ", which load_playlist strips when it adds the file name.
std::unexpected<PgsError> bad(const std::string& what) {
  return fail(PgsError::invalid_ts("playlist: " + what));
}

// 800 for "00800.mpls"; nothing for any other name.
std::optional<unsigned> number_of(const fs::path& p) {
  const std::string name = p.filename().string();
  // Exactly five digits then ".mpls" in any case: "00800.MPLS" counts, but "800.mpls" does not.
  if (name.size() != 10 || lower(name.substr(5)) != ".mpls") return std::nullopt;
  unsigned n = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
    // For "00800", n goes 0, 0, 8, 80, 800.
    n = n * 10 + static_cast<unsigned>(name[i] - '0');
  }
  return n;
}

std::string five_digits(unsigned n) {
  char text[16];
  // Pads to five digits, so 800 becomes "00800"; larger numbers simply print more digits.
  std::snprintf(text, sizeof text, "%05u", n);
  return text;
}

Result<Title> title_of(fs::path bdmv, DiscPlaylist playlist) {
  Title title{std::move(bdmv), std::move(playlist), {}};
  // Refusing an empty playlist ensures every Title has at least one clip, one path per PlayItem in
  // order.
  if (title.playlist.playlist.items.empty()) {
    return bad(title.playlist.path.filename().string() + " has no PlayItems");
  }
  for (const PlayItem& item : title.playlist.playlist.items) {
    title.clips.push_back(clip_path(title.bdmv, item.clip));
  }
  return title;
}

}  // namespace

bool is_playlist_input(const fs::path& path) {
  // An .mpls extension in any case is enough, even for a file that does not exist; a folder counts
  // only if find_bdmv finds a PLAYLIST folder in it or in its BDMV child.
  if (lower(path.extension().string()) == ".mpls") return true;
  return is_dir(path) && find_bdmv(path).has_value();
}

Result<Playlist> load_playlist(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail(IoError::from_errno(ec.value()));
  const std::string name = path.filename().string();
  // The size is checked before allocating, so the buffer never exceeds kMaxMplsFileSize.
  if (size > kMaxMplsFileSize) return bad(name + ": file too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(IoError::from_errno(errno));
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A short read, such as a file that shrank after file_size, is reported as an unexpected end of
  // file.
  if (in.gcount() != static_cast<std::streamsize>(data.size())) {
    return fail(IoError::unexpected_eof("failed to fill whole buffer"));
  }
  auto parsed = parse_playlist(data);
  // "playlist: <problem>" becomes "playlist: <file>: <problem>".
  if (!parsed) return bad(name + ": " + parsed.error().message().substr(10));
  return parsed;
}

std::optional<fs::path> find_bdmv(const fs::path& input) {
  if (!is_dir(input)) {
    // BDMV/PLAYLIST/00800.mpls: the folder above the playlist's own ("."
    // for PLAYLIST/00800.mpls).
    const fs::path above = input.parent_path().parent_path();
    const fs::path folder = above.empty() ? fs::path(".") : above;
    if (is_dir(folder)) return folder;
    return std::nullopt;
  }
  // A folder holding PLAYLIST is taken as BDMV itself; otherwise its BDMV child must hold
  // PLAYLIST, so DIR/disc gives DIR/disc/BDMV.
  if (const auto list = child(input, "PLAYLIST"); list && is_dir(*list)) return input;
  if (const auto bdmv = child(input, "BDMV"); bdmv && is_dir(*bdmv)) {
    if (const auto list = child(*bdmv, "PLAYLIST"); list && is_dir(*list)) return *bdmv;
  }
  return std::nullopt;
}

Result<void> for_each_playlist(const fs::path& bdmv,
                               const std::function<void(const DiscPlaylist&)>& visit) {
  const auto dir = child(bdmv, "PLAYLIST");
  if (!dir) return bad("no PLAYLIST folder in " + bdmv.string());
  std::vector<std::pair<unsigned, fs::path>> files;
  std::error_code ec;
  fs::directory_iterator it(*dir, ec), end;
  if (ec) return fail(IoError::from_errno(ec.value()));
  // Listing stops after kMaxDiscPlaylists matching names or at the first iteration error, and that
  // error is not returned.
  for (; !ec && it != end && files.size() < kMaxDiscPlaylists; it.increment(ec)) {
    if (const auto n = number_of(it->path())) files.emplace_back(*n, it->path());
  }
  // Sorting the pairs orders the playlists by number.
  std::ranges::sort(files);
  for (auto& [number, path] : files) {
    auto playlist = load_playlist(path);
    // Playlists that fail to load are skipped, so one bad file does not stop the others from being
    // visited.
    if (playlist) visit(DiscPlaylist{number, std::move(path), std::move(*playlist)});
  }
  return {};
}

Result<Title> open_title(const fs::path& input, std::optional<unsigned> number) {
  const bool folder = is_dir(input);
  const auto bdmv = find_bdmv(input);
  if (!bdmv) return bad("no BDMV/PLAYLIST folder for " + input.string());
  // A playlist file with no number asked for is read as given; its number comes from its name, or
  // 0 if the name is not of the five-digit form.
  if (!number && !folder) {
    auto playlist = load_playlist(input);
    if (!playlist) return fail(std::move(playlist.error()));
    return title_of(*bdmv, {number_of(input).value_or(0), input, std::move(*playlist)});
  }
  if (number) {
    // Lookups ignore case and fall back to the usual spelling, so the error below still names a
    // path.
    const fs::path dir = child(*bdmv, "PLAYLIST").value_or(*bdmv / "PLAYLIST");
    const std::string name = five_digits(*number) + ".mpls";
    const fs::path path = child(dir, name).value_or(dir / name);
    std::error_code ec;
    if (!fs::exists(path, ec)) return bad("no playlist " + name + " in " + dir.string());
    auto playlist = load_playlist(path);
    if (!playlist) return fail(std::move(playlist.error()));
    return title_of(*bdmv, {*number, path, std::move(*playlist)});
  }
  // The main title: of each playlist only its number, path and length are
  // kept while the folder is gone through; the one chosen is read again.
  struct Candidate {
    unsigned number = 0;
    fs::path path;
    std::uint64_t length = 0;
  };
  std::optional<Candidate> main;
  auto listed = for_each_playlist(*bdmv, [&](const DiscPlaylist& p) {
    const std::uint64_t length = p.playlist.duration();
    if (length < kMinMainTitleTicks) return;
    // Only a strictly longer playlist replaces the current one, so among equal lengths the lowest
    // number, which is visited first, is kept.
    if (!main || length > main->length) main = Candidate{p.number, p.path, length};
  });
  if (!listed) return fail(std::move(listed.error()));
  if (!main) return bad("no playlist of 10 s or more in " + bdmv->string());
  auto playlist = load_playlist(main->path);
  if (!playlist) return fail(std::move(playlist.error()));
  return title_of(*bdmv, {main->number, std::move(main->path), std::move(*playlist)});
}

fs::path clip_path(const fs::path& bdmv, const std::string& clip) {
  const fs::path dir = child(bdmv, "STREAM").value_or(bdmv / "STREAM");
  // The extensions are tried in this order; if none exists, the .m2ts path is returned without
  // being checked.
  for (const char* ext : {".m2ts", ".M2TS", ".mts"}) {
    const fs::path p = dir / (clip + ext);
    std::error_code ec;
    if (fs::exists(p, ec)) return p;
  }
  return dir / (clip + ".m2ts");
}

}  // namespace capsift::bluray
