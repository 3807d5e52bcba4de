/*
 * Writes PGS segments in .sup framing through a buffered writer, either to a created file or over
 * an already open descriptor. Each segment is its encoded header followed by its payload; display
 * sets are written segment by segment, and finish writes out what remains buffered. write_sup_file
 * writes a whole list of sets to a new file.
 */
#include "capsift/sup_writer.hpp"

#include <utility>

#include "io/writer.hpp"
#include "pgs/segment_header.hpp"

namespace capsift {
namespace {

// Batches the many small segment writes.
constexpr std::size_t kSupWriteBuffer = 8192;
// Streaming output: large enough that system calls are few and the file
// is written in whole pages.
constexpr std::size_t kStreamingBuffer = 1 << 20;

}  // namespace

SupWriter::SupWriter(std::unique_ptr<io::BufWriter> out) : out_(std::move(out)) {}
SupWriter::SupWriter(SupWriter&&) noexcept = default;
SupWriter& SupWriter::operator=(SupWriter&&) noexcept = default;
SupWriter::~SupWriter() = default;

Result<SupWriter> SupWriter::create(const std::filesystem::path& path) {
  auto out = io::BufWriter::create(path, kSupWriteBuffer);
  if (!out) return fail(std::move(out.error()));
  return SupWriter(std::make_unique<io::BufWriter>(std::move(*out)));
}

// The large buffer, written out in whole blocks, suits long streams of output.
SupWriter SupWriter::over_fd(int fd) {
  return SupWriter(std::make_unique<io::BufWriter>(
      io::BufWriter::over(io::Fd(fd), kStreamingBuffer, io::BufWriter::Mode::WholeBlocks)));
}

Result<void> SupWriter::write(const PgsSegmentView& segment) {
  std::uint8_t header[kPgsHeaderSize];
  // The header is encoded into a stack buffer and written before the payload, so no segment is
  // copied into a vector.
  pgs::SegmentHeader::of(segment).encode(header);
  if (auto r = out_->write(header); !r) return r;
  return out_->write(segment.payload);
}

Result<void> SupWriter::write(const DisplaySet& set) {
  for (const PgsSegment& segment : set.segments) {
    // The first failing write ends the set and is returned; segments already handed to the writer
    // are not taken back.
    if (auto r = write(PgsSegmentView(segment)); !r) return r;
  }
  return {};
}

Result<void> SupWriter::write(const DisplaySetView& set) {
  for (const PgsSegmentView& segment : set.segments) {
    if (auto r = write(segment); !r) return r;
  }
  return {};
}

Result<void> SupWriter::finish() {
  return out_->finish();
}

Result<void> write_sup_file(std::span<const DisplaySet> display_sets,
                            const std::filesystem::path& path) {
  auto out = SupWriter::create(path);
  if (!out) return fail(std::move(out.error()));
  for (const auto& set : display_sets) {
    if (auto r = out->write(set); !r) return r;
  }
  return out->finish();
}

}  // namespace capsift
