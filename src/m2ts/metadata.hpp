// The metadata pass over a transport stream: everything the extraction
// needs to know before it reads the body of the stream.
//
//   1. the packet framing (188 or 192 bytes) from the first 1152 bytes;
//   2. the PGS tracks: the PAT's programs in order, each program's PMT, and
//      in each PMT the streams of type 0x90 with their languages;
//   3. languages the PMT lacks, from the Blu-ray clip information file
//      beside the stream (BDMV/CLIPINF/<clip>.clpi for BDMV/STREAM/<clip>);
//   4. the file's size, where reading stops;
//   5. the time base: the clip's presentation start and end from the clip
//      information, or else start 0 and, as end, the last time stamp in the
//      final 2 MiB of the file (the tail scan).
//
// The pass never reads the body of the stream: the packets up to the PAT
// and each PMT, one 1152-byte block, the tail block and the small clip
// information file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"
#include "m2ts/language.hpp"
#include "m2ts/track.hpp"
#include "m2ts/ts_packet.hpp"

namespace capsift::m2ts {

// The tail scan reads at most this much from the end of the file: enough to
// hold a time stamp of every stream at any sane muxing rate.
inline constexpr std::uint64_t kTailScanSize = 2 * 1024 * 1024;

struct M2tsMetadata {
  PacketFormat packet_format = PacketFormat::M2ts;
  std::vector<M2tsPgsTrack> tracks;  // discovery order; never empty
  std::vector<std::uint16_t> pids;   // the tracks' PIDs, same order
  std::uint64_t file_size = 0;       // reading stops here
  // Time origin in 90 kHz ticks, subtracted from every segment time stamp:
  // the clip's presentation start, or 0.
  std::uint64_t start_pts = 0;
  // The clip's presentation end, or the last time stamp near the end of the
  // file; absent when neither is known (seeking to a start time is then off).
  std::optional<std::uint64_t> end_pts;
  // Where the tail scan began reading, when it ran (it reads to the end).
  std::optional<std::uint64_t> tail_from;
};

// The PGS streams of every program, in PAT order and then PMT order, with
// the PMT's languages. Each PMT is searched for from the start of the file.
// Any PAT or PMT error (a program's missing PMT included) fails the whole
// call. A PID listed by two programs appears twice; a PAT without programs
// gives an empty list.
Result<std::vector<M2tsPgsTrack>> discover_pgs_tracks(io::SeekBufReader& reader,
                                                      PacketFormat format,
                                                      LanguageNormalizer normalize);

// The whole pass. `path` locates the clip information file; without one
// the time base comes from the tail scan. Fails with the detection and
// table errors, NoPgsTracks when no program has a PGS stream, and Io when
// the file size cannot be learnt. Leaves the reader where discovery left it,
// just after the last PMT packet read.
Result<M2tsMetadata> prepare_m2ts_metadata(io::SeekBufReader& reader,
                                           const std::optional<std::filesystem::path>& path,
                                           LanguageNormalizer normalize);

// The same pass over a stream whose packet format is already known.
Result<M2tsMetadata> prepare_m2ts_metadata(io::SeekBufReader& reader, PacketFormat format,
                                           const std::optional<std::filesystem::path>& path,
                                           LanguageNormalizer normalize);

// A transport-stream track as the library reports it: track id = PID, the
// language, `format` as container, nothing else.
PgsTrackInfo m2ts_track_to_info(const M2tsPgsTrack& track, ContainerFormat format);

}  // namespace capsift::m2ts
