// The PGS subtitle tracks of a Matroska Segment.
//
// The Tracks element lists every track as a TrackEntry with its number,
// type, codec and properties. Only entries of TrackType 17 (subtitle) with
// CodecID "S_HDMV/PGS" become MkvPgsTracks; every other track is read only
// as far as needed to tell, then dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capsift/error.hpp"
#include "io/reader.hpp"

namespace capsift::mkv {

// How a track's block data is compressed.
struct ContentCompAlgo {
  enum class Kind : std::uint8_t {
    Zlib,             // each block is one zlib stream (Matroska algorithm 0)
    HeaderStripping,  // `prefix` was removed from every block (algorithm 3)
  };

  static ContentCompAlgo zlib() { return {Kind::Zlib, {}}; }
  static ContentCompAlgo header_stripping(std::vector<std::uint8_t> prefix) {
    return {Kind::HeaderStripping, std::move(prefix)};
  }

  Kind kind = Kind::Zlib;
  std::vector<std::uint8_t> prefix;  // HeaderStripping only

  friend bool operator==(const ContentCompAlgo&, const ContentCompAlgo&) = default;
};

struct MkvPgsTrack {
  std::uint64_t track_number = 0;  // the number in the headers of the track's blocks
  std::optional<std::uint64_t> track_uid;
  // Normalised language code; absent when the file gives none or "und".
  std::optional<std::string> language;
  std::optional<std::string> name;
  // Absent when blocks are stored as is, or compressed in a way not undone.
  std::optional<ContentCompAlgo> compression;
  std::optional<bool> flag_default;  // true exactly when the element holds 1
  std::optional<bool> flag_forced;

  friend bool operator==(const MkvPgsTrack&, const MkvPgsTrack&) = default;
};

// Reads the Tracks element at `tracks_position` and returns its PGS tracks
// in file order (possibly none), at most kMaxPgsTracks of them: the
// reading stops at the entry that reaches the limit. Any read error at any depth, in any track,
// fails the whole call, as does a PGS track without TrackNumber.
Result<std::vector<MkvPgsTrack>> parse_tracks(io::SeekBufReader& reader,
                                              std::uint64_t tracks_position);

// Reads one TrackEntry whose data (of `size` bytes) starts at the reader's
// position; nothing when the track is not PGS.
Result<std::optional<MkvPgsTrack>> parse_track_entry(io::SeekBufReader& reader, std::uint64_t size);

}  // namespace capsift::mkv
