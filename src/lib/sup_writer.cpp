#include "lib/sup_writer.hpp"

#include <utility>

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
  std::uint8_t header[kPgsHeaderSize] = {0x50, 0x47};
  for (std::size_t k = 0; k < 4; ++k) {
    header[2 + k] = static_cast<std::uint8_t>(segment.pts >> (24 - 8 * k));
    header[6 + k] = static_cast<std::uint8_t>(segment.dts >> (24 - 8 * k));
  }
  header[10] = static_cast<std::uint8_t>(segment.segment_type);
  header[11] = static_cast<std::uint8_t>(segment.payload.size() >> 8);
  header[12] = static_cast<std::uint8_t>(segment.payload.size());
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
