#include "mkv/block.hpp"

#include <libdeflate.h>

#include <algorithm>

#include "ebml/element.hpp"
#include "ebml/ids.hpp"
#include "ebml/vint.hpp"
#include "pgs/segment_header.hpp"

namespace capsift::mkv {

namespace {

__extension__ using u128 = unsigned __int128;

// Bytes left in the file after the reader's position (0 when unknown).
std::uint64_t remaining_in_file(const io::SeekBufReader& reader) {
  auto size = reader.source().size();
  if (!size || *size < reader.position()) return 0;
  return *size - reader.position();
}

bool wanted(std::span<const std::uint64_t> track_numbers, std::uint64_t track) {
  return std::ranges::find(track_numbers, track) != track_numbers.end();
}

}  // namespace

Result<void> pass_over(io::SeekBufReader& reader, std::uint64_t size, bool sequential) {
  if (size == ebml::kUnknownSize || size == 0) return {};
  return sequential && size <= io::kLargeBuffer ? reader.drain(size) : reader.skip(size);
}

Result<BlockHeader> read_block_header(io::SeekBufReader& reader) {
  const std::uint64_t start = reader.position();
  auto track = ebml::read_element_size(reader);
  if (!track) return fail(std::move(track.error()));
  auto time = reader.read_uint_be(2);
  if (!time) return fail(std::move(time.error()));
  auto flags = reader.read_uint_be(1);
  if (!flags) return fail(std::move(flags.error()));
  return BlockHeader{track->value, static_cast<std::int16_t>(static_cast<std::uint16_t>(*time)),
                     reader.position() - start};
}

Result<void> extract_pgs_from_block(io::SeekBufReader& reader, std::uint64_t block_size,
                                    std::uint64_t cluster_timestamp,
                                    std::span<const std::uint64_t> track_numbers,
                                    std::vector<PgsBlock>& blocks, bool sequential) {
  const std::uint64_t start = reader.position();
  auto header = read_block_header(reader);
  if (!header) return fail(std::move(header.error()));
  if (block_size == ebml::kUnknownSize || header->length > block_size) {
    // The header overran the block: go back to where the block says it ends
    // (an unknown size ends nowhere, so the header is all we pass over).
    if (block_size == ebml::kUnknownSize) return {};
    return reader.seek_to(start + block_size);
  }
  const std::uint64_t n = block_size - header->length;
  if (!wanted(track_numbers, header->track_number)) return pass_over(reader, n, sequential);
  // A wanted block that runs past the end of the file is malformed: nothing
  // is allocated for it, the reader goes to the end, and the enclosing scan
  // ends there quietly. One larger than any real frame is passed over.
  if (const std::uint64_t left = remaining_in_file(reader); n > left) return reader.skip(left);
  if (n > kMaxBlockSize) return pass_over(reader, n, sequential);
  auto data = reader.read_bytes(static_cast<std::size_t>(n));
  if (!data) return fail(std::move(data.error()));
  // Two's-complement wrap-around: a hostile Cluster Timestamp near 2^64 must
  // not overflow a signed addition.
  const std::uint64_t time =
      cluster_timestamp + static_cast<std::uint64_t>(std::int64_t{header->relative_time});
  blocks.push_back({std::move(*data), header->track_number, static_cast<std::int64_t>(time)});
  return {};
}

Result<std::optional<PgsBlock>> read_block_at_position(
    io::SeekBufReader& reader, std::uint64_t position, std::uint64_t cue_time,
    std::span<const std::uint64_t> track_numbers) {
  // A cue names one block in the middle of the file: read its headers and
  // then its data and nothing around them.
  if (auto r = reader.seek_to(position); !r) return fail(std::move(r.error()));
  if (auto r = reader.fill_buffer(kBlockProbe); !r) return fail(std::move(r.error()));
  auto element = ebml::read_element_header(reader);
  if (!element) {
    if (io::is_read_failure(element.error())) return fail(std::move(element.error()));
    return std::optional<PgsBlock>{};
  }

  std::uint64_t block_size = 0;
  if (element->id == ebml::id::kBlockGroup) {
    if (element->size == ebml::kUnknownSize) return std::optional<PgsBlock>{};
    const std::uint64_t end = reader.position() + element->size;
    bool found = false;
    while (reader.position() < end) {
      auto child = ebml::read_element_header(reader);
      if (!child) {
        if (io::is_read_failure(child.error())) return fail(std::move(child.error()));
        return std::optional<PgsBlock>{};
      }
      if (child->id == ebml::id::kBlock) {
        block_size = child->size;
        found = true;
        break;
      }
      if (auto r = ebml::skip_data(reader, child->size); !r) return fail(std::move(r.error()));
    }
    if (!found) return std::optional<PgsBlock>{};
  } else if (element->id == ebml::id::kBlock || element->id == ebml::id::kSimpleBlock) {
    block_size = element->size;
  } else {
    return std::optional<PgsBlock>{};
  }
  if (block_size == ebml::kUnknownSize) return std::optional<PgsBlock>{};

  const std::uint64_t block_end = reader.position() + block_size;
  auto header = read_block_header(reader);
  if (!header) return fail(std::move(header.error()));
  if (header->length > block_size || !wanted(track_numbers, header->track_number)) {
    return std::optional<PgsBlock>{};
  }
  const std::uint64_t n = block_end - reader.position();
  if (n > remaining_in_file(reader) || n > kMaxBlockSize) return std::optional<PgsBlock>{};
  auto data = reader.read_bytes_direct(static_cast<std::size_t>(n));
  if (!data) return fail(std::move(data.error()));
  return std::optional<PgsBlock>{
      PgsBlock{std::move(*data), header->track_number, static_cast<std::int64_t>(cue_time)}};
}

std::uint64_t block_pts(std::int64_t timestamp, std::uint64_t timestamp_scale) {
  if (timestamp <= 0) return 0;
  // timestamp x scale fits in 127 bits; multiplying that by 9 might not, so
  // the division by 100 000 is split around it (exact, truncating).
  const u128 product = static_cast<u128>(timestamp) * timestamp_scale;
  const u128 quotient = product / 100'000;
  const u128 remainder = product % 100'000;
  return static_cast<std::uint64_t>(quotient * 9 + remainder * 9 / 100'000);
}

// A PGS block's zlib data is one whole zlib stream (RFC 1950: a 2-byte
// header, deflate data, the Adler-32 of the inflated bytes), which libdeflate
// inflates in one call, checking the header and checksum itself, about
// three times as fast as zlib's streaming inflater on subtitle blocks
// (bench/inflate_bench.cpp). The call needs room for the whole output up
// front.
struct BlockDecoder::Stream {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { libdeflate_free_decompressor(d); }
};

BlockDecoder::BlockDecoder() = default;
BlockDecoder::BlockDecoder(BlockDecoder&&) noexcept = default;
BlockDecoder& BlockDecoder::operator=(BlockDecoder&&) noexcept = default;
BlockDecoder::~BlockDecoder() = default;

Result<std::span<const std::uint8_t>> BlockDecoder::inflate(std::span<const std::uint8_t> data,
                                                            std::span<std::uint8_t> room) {
  if (!stream_) stream_ = std::make_unique<Stream>();
  if (!stream_->d) return fail(PgsError::invalid_mkv("zlib block does not inflate"));

  // One inflation into `out`: the bytes, a failure, or nothing when they do
  // not fit. Bytes after the checksum are ignored, as zlib ignores them.
  using Inflated = Result<std::span<const std::uint8_t>>;
  const auto into = [&](std::span<std::uint8_t> out) -> std::optional<Inflated> {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    const libdeflate_result ret = libdeflate_zlib_decompress_ex(
        stream_->d, data.data(), data.size(), out.data(), out.size(), &consumed, &produced);
    if (ret == LIBDEFLATE_SUCCESS) return Inflated(out.first(produced));
    if (ret == LIBDEFLATE_INSUFFICIENT_SPACE) return std::nullopt;
    // A corrupt stream, or one whose input ends before the stream does.
    return Inflated(fail(PgsError::invalid_mkv("zlib block does not inflate")));
  };

  room = room.first(std::min(room.size(), kMaxInflatedBlockSize));
  if (!room.empty()) {
    if (auto inflated = into(room)) return std::move(*inflated);
  }
  // The buffer keeps its largest size from block to block, so after the
  // first few blocks nothing is allocated or zero-filled. A block that does
  // not fit is inflated again into a buffer twice the size, up to the limit;
  // one that does not fit the limit is refused.
  for (;;) {
    if (out_.empty()) {
      out_.resize(
          std::min(std::max<std::size_t>(64 * 1024, data.size() * 4), kMaxInflatedBlockSize));
    }
    if (auto inflated = into(out_)) return std::move(*inflated);
    if (out_.size() >= kMaxInflatedBlockSize) break;
    out_.resize(std::min(out_.size() * 2, kMaxInflatedBlockSize));
  }
  return fail(PgsError::invalid_mkv("zlib block inflates beyond the block size limit"));
}

Result<std::span<const std::uint8_t>> decode_block_data(BlockDecoder& decoder,
                                                        std::span<const std::uint8_t> data,
                                                        const ContentCompAlgo* compression,
                                                        std::span<std::uint8_t> room) {
  if (!compression) return data;
  if (compression->kind == ContentCompAlgo::Kind::Zlib) return decoder.inflate(data, room);
  auto& out = decoder.joined_;
  out.assign(compression->prefix.begin(), compression->prefix.end());
  out.insert(out.end(), data.begin(), data.end());
  return std::span<const std::uint8_t>(out);
}

bool block_fits_display_set(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxDisplaySetSize) return false;
  std::size_t held = 0;
  pgs::for_each_block_segment(bytes, 0, [&](const PgsSegmentView& segment) {
    held += kPgsHeaderSize + segment.payload.size();
  });
  return held <= kMaxDisplaySetSize;
}

void process_pgs_block(std::span<const std::uint8_t> bytes, std::uint64_t pts,
                       DisplaySetAssembler& assembler, std::vector<DisplaySet>& display_sets) {
  if (!block_fits_display_set(bytes)) return;
  pgs::for_each_block_segment(bytes, pts, [&](const PgsSegmentView& segment) {
    if (auto set = assembler.push(segment.to_owned())) display_sets.push_back(std::move(*set));
  });
}

}  // namespace capsift::mkv
