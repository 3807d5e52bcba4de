// M2tsExtractorState: the transport-stream reader behind the Extractor.
//
// It reads the stream front to back in blocks of up to 2 MiB, straight into
// one buffer that is reused for the whole file, and inspects the packets in
// place. A packet costs one look-up in a PID-indexed table; only packets of
// the selected PIDs are split, and their payloads are appended to that PID's
// PES reassembler. Each completed PES packet is cut into segments, whose
// time stamps are made relative to the clip's start (`start_pts`, floored
// at 0), and the segments go through the PID's display-set assembler.
//
// Damage: a packet without its sync byte makes the reader look for the
// packet grid again, first within the next packet length of the block, then
// with resync over at most 256 KiB of the file; when that finds nothing, the
// rest of the file is given up and the stream ends normally. Reading stops
// at the file size the metadata pass measured: a partial packet at the end
// is ignored, and the PES packets still open there are flushed, in the order
// of the selected PIDs. A display set left incomplete is dropped.
//
// Time ranges: set_time_range moves the reader close to (before) a start
// time by probing the file; the Extractor drops what comes before the start
// and stops after the end.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"
#include "m2ts/metadata.hpp"
#include "m2ts/pes.hpp"
#include "seek/start_search.hpp"

namespace capsift::m2ts {

// The stream is read in blocks of this size.
inline constexpr std::size_t kReadBlockSize = 2 * 1024 * 1024;
// After a damaged packet, resync looks this far for the packet grid.
inline constexpr std::uint64_t kResyncLimit = 256 * 1024;
// The start-time search is the shared one (seek/start_search.hpp), its probe
// reading one window for the first PES time stamp; reading then resumes this
// far before the last probe that did not pass the start.
inline constexpr std::uint64_t kSeekResolution = seek::kResolution;

// Every 13-bit PID has a slot in the selection table.
inline constexpr std::size_t kPidCount = 8192;

class M2tsExtractorState {
 public:
  // `reader` is used from its current position (where the metadata pass
  // left it). `track_ids`, when given, keeps only the tracks whose PID is in
  // it.
  M2tsExtractorState(M2tsMetadata metadata, io::SeekBufReader reader,
                     ContainerFormat container_format,
                     std::optional<std::span<const std::uint32_t>> track_ids);

  // The next completed display set of any selected track, in file order;
  // nothing once the input is exhausted; an Io error when reading or seeking
  // fails. After an error only display sets already completed come out.
  std::optional<Result<TrackDisplaySet>> next_display_set();

  // Moves the reader to a point before the first display set at `start_ms`
  // (relative to the clip's start). Needs the end time of the metadata;
  // without it, or without a start, nothing moves. Never fails: where probes
  // cannot be read the search narrows towards the start of the file.
  void set_time_range(std::optional<double> start_ms, std::optional<double> end_ms);

  std::uint64_t bytes_read() const { return reader_.bytes_read(); }
  const io::SeekBufReader& reader() const { return reader_; }
  std::uint64_t position() const { return reader_.position(); }

 private:
  struct Track {
    std::uint16_t pid = 0;
    std::optional<std::string> language;
    PesReassembler pes;
    DisplaySetAssembler assembler;
  };
  static constexpr std::uint16_t kNotSelected = 0xFFFF;

  Result<void> read_block();
  void process_packet(Track& track, std::span<const std::uint8_t, kTsPacketSize> packet);
  void deliver(Track& track, std::vector<PgsSegment> segments);
  Result<void> recover_from(std::uint64_t failed_at);
  void flush();
  std::optional<std::uint64_t> probe_pts(std::uint64_t offset);

  io::SeekBufReader reader_;
  PacketFormat format_;
  ContainerFormat container_format_;
  std::uint64_t start_pts_;
  std::optional<std::uint64_t> end_pts_;
  std::uint64_t file_size_;
  std::vector<Track> tracks_;                         // the selected PIDs, in order
  std::array<std::uint16_t, kPidCount> slot_of_pid_;  // index into tracks_, or kNotSelected
  std::unique_ptr<std::uint8_t[]> block_;             // kReadBlockSize bytes, reused
  std::deque<TrackDisplaySet> pending_;
  bool finished_ = false;
};

}  // namespace capsift::m2ts
