// A buffered file writer: many small appends, few system calls. Appends at
// least as large as the buffer go straight to the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "capsift/error.hpp"
#include "io/reader.hpp"

namespace capsift::io {

class BufWriter {
 public:
  // Creates or truncates `path`, permission bits 0666 before the umask.
  static Result<BufWriter> create(const std::filesystem::path& path, std::size_t capacity);

  Result<void> write(std::span<const std::uint8_t> bytes);
  // Writes out the buffer and closes the file.
  Result<void> finish();

 private:
  BufWriter(File file, std::size_t capacity);
  Result<void> flush();
  Result<void> write_all(std::span<const std::uint8_t> bytes);

  File file_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

}  // namespace capsift::io
