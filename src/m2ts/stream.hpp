// TransportStreamDemuxer: the transport-stream demuxer's reading.
//
// It walks the stream's packets front to back (m2ts/walk.hpp) in blocks of
// up to 2 MiB read straight into a buffer that is reused for the whole
// file, and inspects the packets in place. A packet costs one look-up in a
// PID-indexed table; only packets of the selected PIDs are split, and their
// payloads are appended to that PID's PES reassembler. Each completed PES
// packet is cut into segments, whose time stamps are made relative to the
// clip's start (`start_pts`; a DTS before it is floored at 0), and the
// segments go through the PID's display-set assembler. A display set whose PCS lies before that
// start cannot show on the disc's timeline: it is left out, with a note
// for its track the first time. Read with clip times, a clip keeps the
// times its PES packets carry and leaves nothing out.
//
// On a machine with several cores a long body is scanned in rounds of
// consecutive byte ranges, one range per core at once (m2ts/range_scan.hpp).
// The ranges are stitched in file order, so that the display sets, their
// bytes and their order are those of the walk on one thread. The calling
// thread stitches the round before (assembling its display sets) and then
// scans the first range of the round while workers scan the others; only
// these two rounds are held at once. A
// reading with an end time, where the first few blocks may be all that is
// wanted, walks on one thread.
//
// Damage: see the walk. Reading stops at the file size the metadata pass
// measured: the PES packets still open there are flushed, in the order of
// the selected PIDs, and a display set left incomplete is dropped. A file
// that ends inside a packet was cut: once the display sets before the cut
// are out, the reading ends with an UnexpectedEof error saying where.
//
// Time ranges: the start search (lib/seek_start.hpp) moves the reading close
// to (before) a start time by probing the file; the Extractor drops what
// comes before the start and stops after the end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"
#include "lib/demuxer.hpp"
#include "lib/pending.hpp"
#include "m2ts/metadata.hpp"
#include "m2ts/pes.hpp"
#include "m2ts/range_scan.hpp"
#include "m2ts/walk.hpp"
#include "seek/start_search.hpp"

namespace capsift::m2ts {

// The start-time search is the shared one (seek/start_search.hpp), its probe
// reading one window for the first PES time stamp; reading then resumes this
// far before the last probe that did not pass the start.
inline constexpr std::uint64_t kSeekResolution = seek::kResolution;

// What a reading does besides its tracks: clip times (see
// ExtractOptions::clip_times), and where notes go.
struct ReadingTimes {
  bool clip_times = false;
  std::function<void(const std::string&)> note;
};

// How the body is cut for scanning: `ranges` at once (0: one per thread of
// the budget `threads` (capsift/threads.hpp), or one when the body is short
// or an end time is set; 1: the walk on the calling thread), each at most
// `range_size` bytes.
struct ScanPlan {
  std::size_t ranges = 0;
  std::uint64_t range_size = kScanRangeSize;
  unsigned threads = 0;
};

class TransportStreamDemuxer final : public lib::Demuxer {
 public:
  // `reader` is used from its current position (where the metadata pass
  // left it: the body). `track_ids`, when given, keeps only the tracks
  // whose PID is in it.
  TransportStreamDemuxer(M2tsMetadata metadata, io::SeekBufReader reader,
                         ContainerFormat container_format,
                         std::optional<std::span<const std::uint32_t>> track_ids,
                         ScanPlan plan = {}, ReadingTimes times = {});

  // The next completed display set of any selected track, in file order;
  // nothing once the input is exhausted; an Io error when reading or seeking
  // fails. After an error only display sets already completed come out
  // (in a scan of several ranges, those of the ranges before the one that
  // failed).
  std::optional<Result<TrackDisplaySet>> next_display_set() override;
  // A reading of one track from the body, on one thread, noting nothing:
  // the first reading noted what needed it.
  Result<std::unique_ptr<lib::Demuxer>> reread(std::uint32_t track_id,
                                               std::optional<double> from_ms) const override;

  // An end time keeps the reading on one thread: the first few blocks may
  // be all that is wanted.
  void set_end(std::optional<double> end_ms) { has_end_ = end_ms.has_value(); }
  // The search for a point before the first display set at `start_ms` (on
  // the reading's times: from the clip's start, or clip times), its probe
  // reading one window at a packet boundary for the first PES time stamp.
  // Needs the end time of the metadata; without it, or once the reading has
  // begun, nothing. The search never fails: where probes cannot be read it
  // narrows towards the start of the file.
  std::optional<seek::StartSearch> start_search(double start_ms);

  // The bytes of the file read so far, each counted once: the metadata
  // pass's (the head up to the body, the tail scan), the start-time
  // search's probes, and as much of the body as the scan has walked.
  // Never more than the file's size.
  std::uint64_t bytes_read() const override;
  const io::SeekBufReader& reader() const { return reader_; }
  // Where the scan stands: the next byte it will walk.
  std::uint64_t position() const { return ranged_ ? next_ : reader_.position(); }

 private:
  struct Track {
    std::uint16_t pid = 0;
    std::optional<std::string> language;
    PesReassembler pes;
    DisplaySetAssembler assembler;
    bool before_start = false;  // the open display set's PCS lies before the presentation start
    bool noted = false;         // a note has said that this track loses display sets
  };

  Result<void> read_block();
  Result<void> read_round();
  void stitch(RangeScan& scan);
  void stitch_ready();
  void process_packet(Track& track, std::span<const std::uint8_t, kTsPacketSize> packet);
  void deliver(Track& track, std::vector<PgsSegment> segments);
  void hand_on(Track& track, DisplaySet set);
  // The end of the reading: the open PES packets and display sets handed
  // on, and the error of a cut, if there was one, kept for after them.
  void flush();
  std::optional<std::uint64_t> probe_pts(std::uint64_t offset);
  std::size_t ranges_to_use() const;

  M2tsMetadata metadata_;  // as the metadata pass found it, for rereads
  io::SeekBufReader reader_;
  PacketFormat format_;
  ContainerFormat container_format_;
  bool clip_times_;
  std::uint64_t origin_;  // subtracted from every time stamp: the start_pts, or 0 in clip times
  std::function<void(const std::string&)> note_;
  std::uint64_t file_size_;
  std::vector<Track> tracks_;  // the selected PIDs, in order
  std::unique_ptr<SlotTable>
      slot_of_pid_;  // index into tracks_, or kNotSelected; shared with workers
  std::unique_ptr<std::uint8_t[]> block_;  // kReadBlockSize bytes, reused
  PacketWalk walk_;
  lib::Pending pending_;
  bool finished_ = false;

  // The bytes looked at, for bytes_read: [0, head_end_) (head_end_ is
  // where the body begins), the metadata's tail scan, the probes, and the
  // body from scan_begin_.
  std::uint64_t head_end_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> probes_;
  std::uint64_t scan_begin_;

  // The scan in ranges.
  ScanPlan plan_;
  bool has_end_ = false;
  bool decided_ = false;
  bool ranged_ = false;
  bool ended_ = false;      // the walk has reached its end
  std::uint64_t next_ = 0;  // where the walk stands between rounds
  std::optional<std::uint64_t> gave_up_at_;
  std::vector<RangeScanner> scanners_;   // one per range of a round
  std::vector<RangeScan> ready_;         // the last round, checked, to be stitched
  std::optional<PgsError> deferred_;     // returned once what came before it is out
  std::optional<std::uint64_t> cut_at_;  // the packet the end of the file cut short
  std::optional<PgsError> cut_;          // its error, given after the last display set
};

}  // namespace capsift::m2ts
