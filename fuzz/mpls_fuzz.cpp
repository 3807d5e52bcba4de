// The playlist reader on any bytes, as a whole .mpls file. It either fails
// with a message or returns a playlist that holds together: counts within
// their limits, every item's OUT at or after its IN, and a duration that is
// the sum of the items'.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bluray/mpls.hpp"
#include "capsift/limits.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace capsift;
  using fuzz::require;
  const auto parsed = bluray::parse_playlist(std::span<const std::uint8_t>(data, size));
  if (!parsed) {
    fuzz::require_error_text(parsed.error());
    require(parsed.error().kind() == PgsError::Kind::InvalidTs, "playlist error of another kind");
    return 0;
  }
  require(size >= 20, "playlist from a file shorter than its header");
  require(parsed->items.size() <= kMaxPlayItems, "more PlayItems than the limit");
  require(parsed->marks.size() <= kMaxPlaylistMarks, "more marks than the limit");
  std::uint64_t total = 0;
  for (const bluray::PlayItem& item : parsed->items) {
    require(item.out_time >= item.in_time, "PlayItem ending before it begins");
    require(item.clip.size() <= 5, "clip name longer than five bytes");
    require(item.angle_count >= 1, "PlayItem without an angle");
    require(item.pg_streams.size() <= kMaxPlaylistPgStreams, "more PG streams than the limit");
    for (const bluray::PlaylistStream& stream : item.pg_streams) {
      require(stream.language.size() <= 3, "language longer than three bytes");
    }
    total += item.duration();
  }
  require(parsed->duration() == total, "duration not the sum of the items'");
  return 0;
}
