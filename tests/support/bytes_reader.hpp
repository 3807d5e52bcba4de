// A SeekBufReader over bytes made in a test: the bytes go to a temporary
// file that lives as long as the reader.
#pragma once

#include <cstdint>
#include <vector>

#include "io/reader.hpp"
#include "support/temp_file.hpp"

namespace capsift::test {

class BytesReader {
 public:
  explicit BytesReader(const std::vector<std::uint8_t>& bytes,
                       std::size_t capacity = io::kSmallBuffer)
      : file_(bytes), reader_(io::SeekBufReader::open(file_.path(), capacity).value()) {}

  io::SeekBufReader& operator*() { return reader_; }
  io::SeekBufReader* operator->() { return &reader_; }
  const std::filesystem::path& path() const { return file_.path(); }

 private:
  TempFile file_;
  io::SeekBufReader reader_;
};

}  // namespace capsift::test
