#include "lib/sup_writer.hpp"

#include <utility>

#include "pgs/segment_header.hpp"

namespace capsift::lib {
namespace {

// Batches the many small segment writes.
constexpr std::size_t kSupWriteBuffer = 8192;
// Streaming output: large enough that system calls are few and the file
// is written in whole pages.
constexpr std::size_t kStreamingBuffer = 1 << 20;

}  // namespace

Result<SupWriter> SupWriter::create(const std::filesystem::path& path) {
  auto out = io::BufWriter::create(path, kSupWriteBuffer);
  if (!out) return fail(std::move(out.error()));
  return SupWriter(std::move(*out));
}

SupWriter SupWriter::streaming_over(io::File file) {
  return SupWriter(
      io::BufWriter::over(std::move(file), kStreamingBuffer, io::BufWriter::Mode::WholeBlocks));
}

Result<void> SupWriter::write(const PgsSegment& segment) {
  std::uint8_t header[kPgsHeaderSize];
  pgs::SegmentHeader::of(segment).encode(header);
  if (auto r = out_.write(header); !r) return r;
  return out_.write(segment.payload);
}

Result<void> SupWriter::write(const DisplaySet& set) {
  for (const auto& segment : set.segments) {
    if (auto r = write(segment); !r) return r;
  }
  return {};
}

Result<void> SupWriter::finish() {
  return out_.finish();
}

}  // namespace capsift::lib
