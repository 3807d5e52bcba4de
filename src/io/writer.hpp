// A buffered file writer: many small appends, few system calls. An append
// at least as large as the buffer goes straight to the file, together with
// what was buffered before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "capsift/error.hpp"
#include "io/fd.hpp"

namespace capsift::io {

class BufWriter {
 public:
  enum class Mode {
    // Large appends bypass the buffer (no extra copy).
    PassLarge,
    // The file is written in whole 4 KiB pages only (but for the end), so
    // the file system is spared the partial-page work of unaligned writes;
    // large appends still leave from their own memory, with only a partial
    // page copied into the buffer. The capacity must be a multiple of 4 KiB.
    WholeBlocks,
  };

  // Creates or truncates `path`, permission bits 0666 before the umask.
  static Result<BufWriter> create(const std::filesystem::path& path, std::size_t capacity,
                                  Mode mode = Mode::PassLarge);
  // Writes to `file`, already open for writing, from its current offset.
  static BufWriter over(Fd file, std::size_t capacity, Mode mode = Mode::PassLarge);

  Result<void> write(std::span<const std::uint8_t> bytes);
  // Writes out the buffer and closes the file.
  Result<void> finish();

 private:
  BufWriter(Fd file, std::size_t capacity);
  Result<void> flush();
  // Writes `first` then `second`, as one system call where it can.
  Result<void> write_all(std::span<const std::uint8_t> first,
                         std::span<const std::uint8_t> second = {});

  Fd file_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  bool whole_blocks_ = false;
};

}  // namespace capsift::io
