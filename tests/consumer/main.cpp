// Lists the PGS tracks of a file and writes one track's display sets to a
// .sup file, through the one-call functions of the installed library.
//
//   capsift_consumer <input> <track id> <output.sup>
//
// Prints the library's version, the track count, one line per track and the
// number of display sets written; exits 1 on any error, 2 on bad arguments.
#include <charconv>
#include <cstdint>
#include <iostream>
#include <string_view>

#include "capsift/capsift.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: capsift_consumer <input> <track id> <output.sup>\n";
    return 2;
  }
  const std::string_view id_text = argv[2];
  std::uint32_t track_id = 0;
  const auto [end, ec] = std::from_chars(id_text.begin(), id_text.end(), track_id);
  if (ec != std::errc{} || end != id_text.end()) {
    std::cerr << "not a track id: " << id_text << '\n';
    return 2;
  }

  // The headers this program was compiled with and the library it linked
  // must be the same release.
  if (capsift::version() != CAPSIFT_VERSION) {
    std::cerr << "headers " << CAPSIFT_VERSION << ", library " << capsift::version() << '\n';
    return 1;
  }
  std::cout << "capsift " << capsift::version() << '\n';

  const auto tracks = capsift::list_pgs_tracks(argv[1]);
  if (!tracks) {
    std::cerr << tracks.error().to_string() << '\n';
    return 1;
  }
  std::cout << "tracks " << tracks->size() << '\n';
  for (const capsift::PgsTrackInfo& track : *tracks) {
    std::cout << "track " << track.track_id << ' ' << track.language.value_or("und") << '\n';
  }

  const auto display_sets = capsift::extract_display_sets(argv[1], track_id);
  if (!display_sets) {
    std::cerr << display_sets.error().to_string() << '\n';
    return 1;
  }
  if (const auto written = capsift::write_sup_file(*display_sets, argv[3]); !written) {
    std::cerr << written.error().to_string() << '\n';
    return 1;
  }
  std::cout << "display sets " << display_sets->size() << '\n';
  return 0;
}
