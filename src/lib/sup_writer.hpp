// Writing display sets as a .sup file: every segment in the headed framing,
// back to back, with no file header and nothing between segments. Segments
// are written from their own payloads through the writer's buffer; no
// segment is serialised into an intermediate vector.
#pragma once

#include <filesystem>

#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "io/writer.hpp"

namespace capsift::lib {

class SupWriter {
 public:
  // Creates or truncates `path` (mode 0666 before the umask), with the
  // 8 KiB buffer of write_sup_file.
  static Result<SupWriter> create(const std::filesystem::path& path);
  // Long streams of output to `file`, already open for writing: a 1 MiB
  // buffer written out in whole, aligned blocks.
  static SupWriter streaming_over(io::File file);

  Result<void> write(const DisplaySet& set);
  Result<void> write(const PgsSegment& segment);
  // Writes out what is buffered and closes the file.
  Result<void> finish();

 private:
  explicit SupWriter(io::BufWriter out) : out_(std::move(out)) {}

  io::BufWriter out_;
};

}  // namespace capsift::lib
