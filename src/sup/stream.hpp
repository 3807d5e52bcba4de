// Reading .sup files: headed PGS segments back to back, from the first byte
// to the last, for exactly one subtitle track (track id 0, no language).
//
// SupDemuxer, the .sup demuxer's reading, reads the segments in order,
// groups them into display sets with one DisplaySetAssembler, and can jump
// close to a start time by interpolating between the first and the last time
// stamp of the file. Time stamps are used as stored: nothing is subtracted
// from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "capsift/api.hpp"
#include "capsift/byte_source.hpp"
#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"
#include "lib/demuxer.hpp"
#include "pgs/segment_header.hpp"
#include "seek/start_search.hpp"

namespace capsift::sup {

class SupDemuxer final : public lib::Demuxer {
 public:
  // `reader` must be positioned at offset 0 of the file. The time range
  // bounds copy_sup; the reading itself is placed by the start search
  // (lib/seek_start.hpp) on its first step, so that an ability that finds
  // its own start (copy_sup) does not pay for the seek, and the Extractor
  // filters by time in any case.
  explicit SupDemuxer(io::SeekBufReader reader, std::optional<double> start_ms = std::nullopt,
                      std::optional<double> end_ms = std::nullopt);

  // The next complete display set, an error, or nothing at the end. After
  // an error or the end every call yields nothing. A display set still open
  // when the file ends after a whole segment is handed on without its END;
  // one cut inside a segment is dropped with the error.
  std::optional<Result<TrackDisplaySet>> next_display_set() override;
  std::uint64_t bytes_read() const override { return reader_.bytes_read(); }
  Result<std::unique_ptr<lib::Demuxer>> reread(std::uint32_t track_id,
                                               std::optional<double> from_ms) const override;

  // The display sets of the time range written to `out_fd` as .sup: they are
  // contiguous byte ranges of the file, and writing them back reproduces
  // those bytes exactly (sup/copy.hpp).
  Result<SupWritten> copy_sup(int out_fd) const;
  // The composition segments alone say it all; the rest is sought over.
  Result<void> count(TrackCounts& track) const;
  // The file's segments, faults and all (check/sup_walk.hpp).
  Result<lib::FramingWalk> walk_framing() const;

  // The search for a place close to (never past) the first display set at
  // or after `start_ms` (sup/seek.cpp), before the first next_display_set.
  // Nothing where the file's first and last time stamps cannot be read: on
  // any trouble reading starts at the beginning of the file, so that
  // nothing is lost.
  std::optional<seek::StartSearch> start_search(double start_ms);

  const io::SeekBufReader& reader() const { return reader_; }

 private:
  struct Probe;

  Result<PgsSegment> read_segment_body(const pgs::SegmentHeader& header);
  std::optional<Probe> probe(std::uint64_t offset, std::uint64_t file_size);
  seek::StartSearch search_near(double start_ms, std::uint64_t file_size, std::uint32_t first_pts,
                                std::uint32_t last_pts);

  DisplaySetAssembler assembler_;
  io::SeekBufReader reader_;
  std::optional<std::uint64_t> file_size_;  // from fstat at construction
  std::optional<double> start_ms_;
  std::optional<double> end_ms_;
  bool started_ = false;  // the first step has been taken
  bool done_ = false;
};

// The PTS of the last headed segment met by a forward walk over `bytes`: at
// each "PG" the header's PTS is remembered and the walk jumps over the
// announced payload; elsewhere it moves one byte. Nothing when no header
// fits. `bytes` may start in the middle of a payload.
std::optional<std::uint32_t> find_last_sup_pts(std::span<const std::uint8_t> bytes);

// Scans forward from the reader's position for the next plausible segment
// header and leaves the reader on it: "PG" and a known type code, followed
// by two more such headers, each where the previous segment ends (or by the
// end of the file at `file_size`). False at the end of the file or on a read
// error.
bool resync_to_segment(io::SeekBufReader& reader, std::uint64_t file_size);

// What the compositions of a .sup file show, beyond SupCounts.
struct SupCompositions {
  std::uint64_t forced = 0;                // PCS segments with a forced object
  std::optional<std::uint64_t> first_pts;  // of the first PCS, 90 kHz ticks
  std::optional<std::uint64_t> last_pts;   // of the last PCS
};

// Counts the display sets of a .sup file reading only segment headers and
// PCS payloads; every other payload is sought over. Fills `compositions`
// when given.
Result<SupCounts> count_display_sets(std::shared_ptr<const ByteSource> source,
                                     SupCompositions* compositions = nullptr);
// The same of the file at `path`.
Result<SupCounts> count_display_sets(const std::filesystem::path& path,
                                     SupCompositions* compositions = nullptr);

}  // namespace capsift::sup
