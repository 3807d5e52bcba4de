// Blu-ray clip information files (.clpi): the fallback source of stream
// languages and of a clip's presentation times.
//
// A disc keeps BDMV/STREAM/<clip>.m2ts and, beside it, BDMV/CLIPINF/
// <clip>.clpi. Fields read, all big-endian, offsets in bytes:
//   header        0 "HDMV", 4 version, 8 SequenceInfo address S,
//                 12 ProgramInfo address P (both from the file start)
//   SequenceInfo  S+5 ATC sequence count, S+10 STC sequence count of the
//                 first ATC sequence, S+18 presentation start time,
//                 S+22 presentation end time (first STC sequence; 45 kHz)
//   ProgramInfo   P+0 length, P+5 program sequence count N (1..100), then N
//                 sequences: SPN u32, PMT PID u16, stream count u8, group
//                 count u8, stream entries, group entries
//   stream entry  PID u16, coding-info length L u8, then L bytes: coding
//                 type u8 and, for graphics (0x90 PGS, 0x91 IG) with L >= 4,
//                 a three-letter language code
//   group entry   u8, length G u16, G bytes (skipped)
//
// Every address and count is checked against the bytes of the file. A
// missing, oversized, unreadable or malformed file is never an error: the
// functions below then give nothing, or leave their input unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capsift/limits.hpp"
#include "m2ts/language.hpp"
#include "m2ts/track.hpp"

namespace capsift::m2ts {

// The clip's presentation time span in 90 kHz ticks, the unit of PES time
// stamps. The file stores 45 kHz values; these are twice those.
struct ClipTimes {
  std::uint64_t start_pts = 0;
  std::uint64_t end_pts = 0;

  friend bool operator==(const ClipTimes&, const ClipTimes&) = default;
};

// The big-endian u32 at `offset`, or nothing when it does not fit in `data`.
std::optional<std::uint32_t> read_u32_be(std::span<const std::uint8_t> data, std::size_t offset);

// For a clip such as <dir>/STREAM/00001.m2ts (the directory named "stream"
// in any case), <dir>/CLIPINF/00001.clpi if it exists, else
// <dir>/clipinf/00001.clpi if that exists, else nothing. The stem keeps its
// case; the extension is always ".clpi".
std::optional<std::filesystem::path> resolve_clpi_path(const std::filesystem::path& ts_path);

// The clip information file beside `ts_path` (resolve_clpi_path), read
// whole; nothing when there is none or it is not of a sane size.
std::optional<std::vector<std::uint8_t>> load_clip_info(const std::filesystem::path& ts_path);

// The presentation start and end of the first STC sequence of the clip
// information beside `ts_path`, converted to 90 kHz; nothing when there is
// no usable file or it has no ATC or STC sequence.
std::optional<ClipTimes> clpi_presentation_times(const std::filesystem::path& ts_path);

// PID -> language of the graphics streams in the ProgramInfo bytes `info`
// (from P to the end of the file), reading the program-sequence count at
// `count_offset` (5 as stored; 4 for writers that drop the reserved byte).
// Codes that are not strict UTF-8, empty after dropping trailing NULs, or
// "und" are skipped; the first language of a PID wins. Nothing when the
// count is out of range, any entry is truncated, or no language is found.
std::optional<std::map<std::uint16_t, std::string>> parse_program_info_sequences(
    std::span<const std::uint8_t> info, std::size_t count_offset, LanguageNormalizer normalize);

// The same two readings over the bytes of a whole clip information file,
// for callers that hold it in memory: the presentation times, and PID ->
// language from its ProgramInfo (count at offset 5, retried at offset 4).
// The header (40 bytes or more, "HDMV") is checked here; the file size
// limit is the loader's business.
std::optional<ClipTimes> parse_clip_times(std::span<const std::uint8_t> file);
std::optional<std::map<std::uint16_t, std::string>> parse_clip_languages(
    std::span<const std::uint8_t> file, LanguageNormalizer normalize);

// Fills in the language of each track that has none from the clip
// information bytes `file`; a language from the PMT is never replaced.
std::vector<M2tsPgsTrack> apply_clip_languages(std::vector<M2tsPgsTrack> tracks,
                                               std::span<const std::uint8_t> file,
                                               LanguageNormalizer normalize);

// Fills in the language of each track that has none from the clip
// information beside `ts_path` (count at offset 5, retried at offset 4). A
// language from the PMT is never replaced. Without a path or a usable file
// the tracks come back unchanged.
std::vector<M2tsPgsTrack> apply_clpi_fallback(std::vector<M2tsPgsTrack> tracks,
                                              const std::optional<std::filesystem::path>& ts_path,
                                              LanguageNormalizer normalize);

}  // namespace capsift::m2ts
