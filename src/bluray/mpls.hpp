// Blu-ray playlists (.mpls): which clips a title plays, from which IN time to
// which OUT time, and which PG streams each part offers.
//
// A disc keeps BDMV/PLAYLIST/<nnnnn>.mpls beside BDMV/STREAM/<clip>.m2ts.
// Fields read, all big-endian, offsets in bytes:
//   header       0 "MPLS", 4 version ("0100", "0200" or "0300"),
//                8 PlayList address, 12 PlayListMark address (from the start)
//   PlayList     length u32, reserved u16, PlayItem count u16, SubPath
//                count u16, then the PlayItems
//   PlayItem     length u16 (of what follows), clip name [5], codec "M2TS"
//                [4], u16 whose bit 4 is the multi-angle flag and low 4 bits
//                the connection condition, STC id u8, IN u32, OUT u32 (45 kHz
//                ticks on the clip's clock), user-operation mask [8], random
//                access u8, still mode u8, still time u16; with multi-angle:
//                angle count u8, flags u8, then (count - 1) x (clip name [5],
//                codec [4], STC id u8); then the STN table
//   STN table    length u16, reserved u16, counts u8 of primary video,
//                primary audio, PG/text subtitle, IG, secondary audio,
//                secondary video, PiP PG and DV entries, reserved [4], then
//                the video, audio and PG entries, in that order (what comes
//                after the PG entries is not read)
//   entry        stream_entry: length u8, type u8, then for type 1 the PID
//                u16, type 2 SubPath id u8 + SubClip id u8 + PID u16, types
//                3 and 4 SubPath id u8 + PID u16; stream_attributes: length
//                u8, coding type u8, then for 0x90 (PGS) and 0x91 (IG) a
//                three-letter language, for 0x92 (text) a character code u8
//                and the language
//   PlayListMark length u32, count u16, then 14-byte marks: reserved u8,
//                type u8 (1 = chapter entry), PlayItem index u16, time u32
//                (45 kHz), entry PID u16, duration u32
//
// Every address, length and count is checked against the bytes that remain,
// and the counts against the limits in capsift/limits.hpp; a file that
// breaks any of them is an error naming what does not fit, never a partial
// playlist.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "capsift/error.hpp"

namespace capsift::bluray {

// The coding types of the streams in a PlayItem's PG list.
inline constexpr std::uint8_t kCodingPgs = 0x90;
inline constexpr std::uint8_t kCodingIg = 0x91;
inline constexpr std::uint8_t kCodingText = 0x92;

// One entry of a PlayItem's PG list, in STN order.
struct PlaylistStream {
  std::uint8_t entry_type = 0;  // 1: a stream of the PlayItem's own clip
  std::uint16_t pid = 0;        // 0 for an entry type that names none
  std::uint8_t coding_type = 0;
  std::string language;  // the three stored bytes, trailing NULs dropped

  friend bool operator==(const PlaylistStream&, const PlaylistStream&) = default;
};

struct PlayItem {
  std::string clip;            // the five-character clip name, e.g. "00001"
  std::uint32_t in_time = 0;   // 45 kHz ticks, the clip's clock
  std::uint32_t out_time = 0;  // 45 kHz ticks, the clip's clock
  std::uint8_t connection_condition = 0;
  bool multi_angle = false;
  std::uint8_t angle_count = 1;
  std::vector<PlaylistStream> pg_streams;

  // OUT - IN, or 0 when OUT is not after IN.
  std::uint32_t duration() const { return out_time > in_time ? out_time - in_time : 0; }

  friend bool operator==(const PlayItem&, const PlayItem&) = default;
};

struct PlaylistMark {
  std::uint8_t type = 0;  // 1: a chapter entry
  std::uint16_t play_item = 0;
  std::uint32_t time = 0;  // 45 kHz ticks, on the clock of that PlayItem's clip

  friend bool operator==(const PlaylistMark&, const PlaylistMark&) = default;
};

struct Playlist {
  std::string version;  // "0100", "0200" or "0300"
  std::vector<PlayItem> items;
  std::vector<PlaylistMark> marks;

  // The sum of the items' durations, in 45 kHz ticks.
  std::uint64_t duration() const;

  friend bool operator==(const Playlist&, const Playlist&) = default;
};

// The playlist in `file`, the bytes of a whole .mpls file (at most
// kMaxMplsFileSize). Errors are InvalidTs with a message that begins
// "playlist: ".
Result<Playlist> parse_playlist(std::span<const std::uint8_t> file);

}  // namespace capsift::bluray
