// Matroska blocks of the PGS tracks: reading them, undoing their
// compression, and turning their bytes into display sets.
//
// A block (a SimpleBlock, or a Block inside a BlockGroup) is
//
//   track number (EBML size vint) | relative time (s16 BE) | flags (u8) | frame data
//
// and its time is the Cluster's Timestamp plus the relative time, in
// TimestampScale ticks. A PGS block holds one display set, normally as bare
// segments (type | size | payload) and sometimes as headed ".sup" segments.
// Lacing is not interpreted: a laced block's data is taken as one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/limits.hpp"
#include "io/reader.hpp"
#include "mkv/tracks.hpp"

namespace capsift::mkv {

// One block of a wanted track, its data still compressed if the track is.
// Enough bytes for a block's element and block headers (IDs, sizes of up
// to 8 bytes, track number, time and flags) and a BlockGroup's first
// children: what a cue-directed read fetches at a Cluster before it knows
// where its data starts.
inline constexpr std::size_t kBlockHeadersProbe = 64;
// What a cue-directed read fetches at a block before it knows the block's
// size: its headers and, with them, the whole of most compressed subtitle
// blocks. Reading one page costs hardly more than reading 64 bytes, and
// spares a second read for the data.
inline constexpr std::size_t kBlockProbe = 4096;

struct PgsBlock {
  std::vector<std::uint8_t> data;  // the frame data after the block header
  std::uint64_t track_number = 0;
  std::int64_t timestamp = 0;  // Matroska ticks

  friend bool operator==(const PgsBlock&, const PgsBlock&) = default;
};

// The block header after the element header: track number and relative
// time; the flags byte is consumed and not interpreted.
struct BlockHeader {
  std::uint64_t track_number = 0;
  std::int16_t relative_time = 0;
  std::uint64_t length = 0;  // bytes the header occupied
};
Result<BlockHeader> read_block_header(io::SeekBufReader& reader);

// Reads one block whose data (`block_size` bytes, header included) starts at
// the reader's position. A block of a wanted track is appended to `blocks`
// with time `cluster_timestamp` + its relative time; any other block's data
// is drained (`sequential`) or skipped. A block whose size is smaller than
// its header is passed over; a wanted block whose data runs past the end of
// the file leaves the reader at the end, without allocating.
Result<void> extract_pgs_from_block(io::SeekBufReader& reader, std::uint64_t block_size,
                                    std::uint64_t cluster_timestamp,
                                    std::span<const std::uint64_t> track_numbers,
                                    std::vector<PgsBlock>& blocks, bool sequential);

// Passes over `size` bytes of element data at the reader's position; an
// unknown size has no data to pass. Sequential scans read small data through
// the buffer, which keeps the disk reading one forward stream; larger data,
// and any data in a scan that is not sequential, is sought over, since
// reading it through would cost time without saving a seek.
Result<void> pass_over(io::SeekBufReader& reader, std::uint64_t size, bool sequential);

// Reads the block (SimpleBlock, Block, or the Block of a BlockGroup) at
// `position`, as a cue point's relative position names it. Nothing when the
// element there is no block, belongs to another track, or is malformed; the
// block takes `cue_time` as its time.
Result<std::optional<PgsBlock>> read_block_at_position(
    io::SeekBufReader& reader, std::uint64_t position, std::uint64_t cue_time,
    std::span<const std::uint64_t> track_numbers);

// The 90 kHz time of a block: timestamp x timestamp_scale x 9 / 100 000,
// exact in 128-bit arithmetic and truncated; negative times give 0.
std::uint64_t block_pts(std::int64_t timestamp, std::uint64_t timestamp_scale);

// Undoes block compression, reusing its inflate state and output buffer from
// block to block. One decoder belongs to one thread.
class BlockDecoder {
 public:
  BlockDecoder();
  BlockDecoder(BlockDecoder&&) noexcept;
  BlockDecoder& operator=(BlockDecoder&&) noexcept;
  ~BlockDecoder();

 private:
  friend Result<std::span<const std::uint8_t>> decode_block_data(BlockDecoder& decoder,
                                                                 std::span<const std::uint8_t> data,
                                                                 const ContentCompAlgo* compression,
                                                                 std::span<std::uint8_t> room);
  Result<std::span<const std::uint8_t>> inflate(std::span<const std::uint8_t> data,
                                                std::span<std::uint8_t> room);

  struct Stream;
  std::unique_ptr<Stream> stream_;    // created on the first zlib block
  std::vector<std::uint8_t> out_;     // inflated bytes
  std::vector<std::uint8_t> joined_;  // prefix + data of header-stripped blocks
};

// A block's frame bytes: `data` itself when uncompressed (no copy), else the
// decoder's buffer, valid until its next call. Zlib data must be one whole
// zlib stream inflating to at most kMaxInflatedBlockSize (inflating stops as
// soon as the output would pass it); anything else
// (corrupt, truncated, too large) is an InvalidMkv failure and the caller
// drops the block. Header stripping puts the removed prefix back.
//
// A zlib block that inflates to at most `room`'s size is inflated there,
// where the caller wants the bytes to end up, instead of into the decoder's
// buffer: the span returned then starts at `room`'s start.
Result<std::span<const std::uint8_t>> decode_block_data(BlockDecoder& decoder,
                                                        std::span<const std::uint8_t> data,
                                                        const ContentCompAlgo* compression,
                                                        std::span<std::uint8_t> room = {});

// Whether a block's frame bytes could be one display set: at most
// kMaxDisplaySetSize bytes, and their segments, counted as an assembler
// counts what it holds (kPgsHeaderSize and the payload each), within it too.
// A Matroska block carries one display set, and a larger one could only ever
// be dropped by its track's assembler; the readers drop such a block whole,
// before any of its segments is held.
bool block_fits_display_set(std::span<const std::uint8_t> bytes);

// Feeds one block's frame bytes to the track's assembler and appends every
// display set it completes. Bytes starting with "PG" are headed segments
// keeping their own times (the first one that does not parse ends the
// block); otherwise they are bare segments given `pts` and DTS 0. A block
// that could not be one display set (block_fits_display_set) is dropped.
void process_pgs_block(std::span<const std::uint8_t> bytes, std::uint64_t pts,
                       DisplaySetAssembler& assembler, std::vector<DisplaySet>& display_sets);

}  // namespace capsift::mkv
