/*
 * Turns the bytes of a whole .mpls file into a Playlist. parse_playlist checks the header, then
 * follows its two addresses to u32-length blocks. The PlayList block yields u16-prefixed PlayItem
 * bodies for parse_item, which reads the fixed fields, passes over any extra angles, and has
 * parse_stn walk the stream table and keep the PG entries. The PlayListMark block yields the
 * marks. Every read goes through a Cursor, and any shortfall becomes an error from bad, so a file
 * either parses whole or fails.
 */
#include "bluray/mpls.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bytes/cursor.hpp"
#include "capsift/limits.hpp"

namespace capsift::bluray {
namespace {

using bytes::Cursor;
using bytes::View;

constexpr std::size_t kHeaderSize = 20;
// One mark is reserved 1, type 1, PlayItem index 2, time 4, entry PID 2 and duration 4: 14 bytes.
constexpr std::size_t kMarkSize = 14;
// Clip name, codec, flags, STC id, IN, OUT, mask, random access, still mode
// and still time: what every PlayItem has before its angles and STN table.
constexpr std::size_t kPlayItemFixedSize = 5 + 4 + 2 + 1 + 4 + 4 + 8 + 1 + 1 + 2;
// Each angle after the first is clip name 5, codec 4 and STC id 1.
constexpr std::size_t kAngleSize = 5 + 4 + 1;
// Reserved, eight counts, reserved.
constexpr std::size_t kStnFixedSize = 2 + 8 + 4;

std::unexpected<PgsError> bad(std::string_view what) {
  return fail(PgsError::invalid_ts("playlist: " + std::string(what)));
}

// Trailing NULs are dropped, so the stored bytes "en\0" give "en".
std::string text_of(View b) {
  std::string s(reinterpret_cast<const char*>(b.data()), b.size());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// A length-prefixed piece: the u8 or u16 length, then that many bytes.
std::optional<View> prefixed(Cursor& c, bool wide) {
  std::optional<std::uint32_t> length;
  if (wide) {
    length = c.u16();
  } else {
    length = c.u8();
  }
  if (!length) return std::nullopt;
  return c.take(*length);
}

// One stream_entry and its stream_attributes.
std::optional<PlaylistStream> parse_stream(Cursor& c) {
  // Both pieces are taken whole, so the outer cursor moves past their declared lengths whatever
  // their contents; reads inside fall back to 0 instead of failing.
  const auto entry = prefixed(c, false);
  if (!entry) return std::nullopt;
  const auto attributes = prefixed(c, false);
  if (!attributes) return std::nullopt;
  PlaylistStream stream;
  Cursor e(*entry);
  stream.entry_type = e.u8().value_or(0);
  std::size_t pid_at = 0;  // bytes after the type before the PID
  switch (stream.entry_type) {
    case 1:
      pid_at = 0;
      break;
    case 2:
      pid_at = 2;
      break;
    case 3:
    case 4:
      pid_at = 1;
      break;
    // The type byte is already read, so skipping the full entry size cannot succeed, no PID is
    // read and pid stays 0.
    default:
      pid_at = entry->size();
      break;  // no PID
  }
  if (e.skip(pid_at)) stream.pid = e.u16().value_or(0);
  Cursor a(*attributes);
  stream.coding_type = a.u8().value_or(0);
  // A text stream has a character-code byte before its language.
  if (stream.coding_type == kCodingText) (void)a.skip(1);
  if (const auto language = a.take(3)) stream.language = text_of(*language);
  return stream;
}

// Returns a message on failure and nothing on success. The counts sit at bytes 2, 3 and 4, after
// the reserved u16. Video and audio entries are parsed only to step past them, and entries after
// the PG ones are never read.
std::optional<std::string> parse_stn(View stn, std::vector<PlaylistStream>& pg) {
  Cursor c(stn);
  const auto fixed = c.take(kStnFixedSize);
  if (!fixed) return "stream table too short";
  const std::size_t video = (*fixed)[2];
  const std::size_t audio = (*fixed)[3];
  const std::size_t graphics = (*fixed)[4];
  if (graphics > kMaxPlaylistPgStreams) {
    return "stream table lists " + std::to_string(graphics) + " PG streams (at most " +
           std::to_string(kMaxPlaylistPgStreams) + ")";
  }
  for (std::size_t i = 0; i < video + audio; ++i) {
    if (!parse_stream(c)) return "stream table entry runs past its end";
  }
  // The limit is checked above, before the reserve.
  pg.reserve(graphics);
  for (std::size_t i = 0; i < graphics; ++i) {
    auto stream = parse_stream(c);
    if (!stream) return "stream table entry runs past its end";
    pg.push_back(std::move(*stream));
  }
  return std::nullopt;
}

// `bytes` in double quotes, each byte outside printable ASCII (and the
// quote and backslash) as \xNN.
std::string shown(View bytes) {
  // For example, the bytes 0 0 1 NUL 2 are shown as "001\x002".
  std::string out = "\"";
  for (const std::uint8_t b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out + "\"";
}

Result<PlayItem> parse_item(View body, std::size_t index) {
  const std::string which = "PlayItem " + std::to_string(index);
  Cursor c(body);
  const auto fixed = c.take(kPlayItemFixedSize);
  if (!fixed) return bad(which + " too short");
  PlayItem item;
  // A clip is named by its number on the disc, five digits: the name goes
  // into the clip's path, so nothing else (a separator, "..") is taken.
  const View name = fixed->first(5);
  if (!std::ranges::all_of(name, [](std::uint8_t b) { return b >= '0' && b <= '9'; })) {
    return bad(which + ": clip name " + shown(name) + " is not five digits");
  }
  item.clip = text_of(name);
  // Offsets within the 32 fixed bytes: flags at 9 after name and codec, IN at 12 and OUT at 16.
  // Flags 0x0015 give multi-angle and connection condition 5.
  const std::uint16_t flags = bytes::load_be16(*fixed, 9);
  item.multi_angle = (flags & 0x10) != 0;
  item.connection_condition = static_cast<std::uint8_t>(flags & 0x0F);
  item.in_time = bytes::load_be32(*fixed, 12);
  item.out_time = bytes::load_be32(*fixed, 16);
  // IN equal to OUT is accepted, giving a duration of 0.
  if (item.out_time < item.in_time) return bad(which + " ends before it begins");
  if (item.multi_angle) {
    const auto count = c.u8();
    if (!count || !c.skip(1)) return bad(which + " too short");
    // A count of 0 is taken as 1. The first angle is the item's own clip, so count − 1 entries
    // follow, which is why a starts at 1.
    item.angle_count = *count == 0 ? 1 : *count;
    for (std::size_t a = 1; a < item.angle_count; ++a) {
      if (!c.skip(kAngleSize))
        return bad(which + ": angle " + std::to_string(a + 1) + " cut short");
    }
  }
  // Bytes after the stream table in the body are ignored.
  const auto stn = prefixed(c, true);
  if (!stn) return bad(which + ": stream table runs past its end");
  if (auto problem = parse_stn(*stn, item.pg_streams)) return bad(which + ": " + *problem);
  return item;
}

// The u32-length block at `address`, as a view of its body.
std::optional<View> block_at(View file, std::uint32_t address) {
  // An address equal to the size gives an empty view, and the u32 read then fails. A larger one is
  // refused before subspan.
  if (address > file.size()) return std::nullopt;
  Cursor c(file.subspan(address));
  const auto length = c.u32();
  if (!length) return std::nullopt;
  return c.take(*length);
}

}  // namespace

std::uint64_t Playlist::duration() const {
  // Summed in 64 bits, so many u32 durations cannot overflow.
  std::uint64_t total = 0;
  for (const PlayItem& item : items) total += item.duration();
  return total;
}

Result<Playlist> parse_playlist(std::span<const std::uint8_t> file) {
  // The size is checked before any read.
  if (file.size() > kMaxMplsFileSize) return bad("file too large");
  Cursor c(file);
  const auto header = c.take(kHeaderSize);
  if (!header || text_of(header->first(4)) != "MPLS") return bad("not a playlist file");
  Playlist playlist;
  playlist.version = text_of(header->subspan(4, 4));
  if (playlist.version != "0100" && playlist.version != "0200" && playlist.version != "0300") {
    return bad("unknown version \"" + playlist.version + "\"");
  }
  const auto list = block_at(file, bytes::load_be32(*header, 8));
  if (!list) return bad("PlayList runs past the end of the file");
  Cursor items(*list);
  // Reserved u16, PlayItem count u16 and SubPath count u16. Only the count at offset 2 is used.
  const auto counts = items.take(6);
  if (!counts) return bad("PlayList too short");
  const std::size_t count = bytes::load_be16(*counts, 2);
  if (count > kMaxPlayItems) {
    return bad(std::to_string(count) + " PlayItems (at most " + std::to_string(kMaxPlayItems) +
               ")");
  }
  playlist.items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto body = prefixed(items, true);
    if (!body) return bad("PlayItem " + std::to_string(i) + " runs past the end of the PlayList");
    auto item = parse_item(*body, i);
    // parse_item's error already carries the prefix and is passed on unchanged.
    if (!item) return fail(std::move(item.error()));
    playlist.items.push_back(std::move(*item));
  }

  const auto marks = block_at(file, bytes::load_be32(*header, 12));
  if (!marks) return bad("PlayListMark runs past the end of the file");
  Cursor m(*marks);
  const auto mark_count = m.u16();
  if (!mark_count) return bad("PlayListMark too short");
  if (*mark_count > kMaxPlaylistMarks) {
    return bad(std::to_string(*mark_count) + " marks (at most " +
               std::to_string(kMaxPlaylistMarks) + ")");
  }
  playlist.marks.reserve(*mark_count);
  for (std::size_t i = 0; i < *mark_count; ++i) {
    const auto mark = m.take(kMarkSize);
    if (!mark) return bad("mark " + std::to_string(i) + " runs past the end of the PlayListMark");
    // Type at 1, PlayItem index at 2 and time at 4. The PID and duration are skipped, and the
    // index is not checked against the item count.
    playlist.marks.push_back({(*mark)[1], bytes::load_be16(*mark, 2), bytes::load_be32(*mark, 4)});
  }
  return playlist;
}

}  // namespace capsift::bluray
