// Writing .sup files: every segment in the headed framing ("PG", PTS, DTS,
// type, size, payload), back to back, with no file header and nothing
// between segments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/export.hpp"
#include "capsift/extractor.hpp"

namespace capsift {

namespace io {
class BufWriter;
}  // namespace io

class CAPSIFT_API SupWriter {
 public:
  // Creates or truncates `path` (mode 0666 before the umask), with a small
  // buffer for short outputs.
  static Result<SupWriter> create(const std::filesystem::path& path);
  // Long streams of output to the descriptor `fd`, open for writing, which
  // the writer owns and closes in finish(): a 1 MiB buffer written out in
  // whole, aligned blocks.
  static SupWriter over_fd(int fd);

  SupWriter(SupWriter&&) noexcept;
  SupWriter& operator=(SupWriter&&) noexcept;
  ~SupWriter();

  Result<void> write(const DisplaySet& set);
  Result<void> write(const DisplaySetView& set);
  Result<void> write(const PgsSegmentView& segment);
  // Writes out what is buffered and closes the file.
  Result<void> finish();

 private:
  explicit SupWriter(std::unique_ptr<io::BufWriter> out);
  std::unique_ptr<io::BufWriter> out_;
};

// Writes every segment of every display set, in order; creates or truncates
// `path` (mode 0666 before umask). An empty list leaves an empty file. On a
// write error the file keeps what was written.
CAPSIFT_API Result<void> write_sup_file(std::span<const DisplaySet> display_sets,
                                        const std::filesystem::path& path);

struct SupWritten {
  std::uint64_t display_sets = 0;
  std::uint64_t segments = 0;
  // Why the input ended early (a cut, damage, a read error); every display
  // set before that point was written.
  std::optional<PgsError> input_error;
  // The bytes written to the output.
  std::uint64_t bytes = 0;
  // Display sets an edit left out (capsift/edit.hpp).
  std::uint64_t dropped = 0;
};

// The bytes of `set` in a .sup file: each segment's header and payload.
inline std::uint64_t sup_size(const DisplaySetView& set) {
  std::uint64_t bytes = 0;
  for (const PgsSegmentView& segment : set.segments)
    bytes += kPgsHeaderSize + segment.payload.size();
  return bytes;
}

// Writes to `out_fd` (open for writing, at offset 0; not closed) the
// display sets of track `track_id` that `extractor` hands out from where it
// stands, consuming it. A .sup input is copied as byte ranges of the file, inside the kernel,
// without decoding: the headed framing keeps every field as stored, so the
// bytes are the same. Other containers are read and written display set by
// display set. Fails only when writing fails; an input that fails part way
// gives the display sets before the failure and the error in
// `input_error`.
CAPSIFT_API Result<SupWritten> write_track_sup(Extractor extractor, std::uint32_t track_id,
                                               int out_fd);

}  // namespace capsift
