// A SeekBufReader over bytes made in a test, read in place from memory: the
// reader holds its own copy of them, so a temporary may be passed.
#pragma once

#include <cstdint>
#include <vector>

#include "io/reader.hpp"

namespace capsift::test {

class BytesReader {
 public:
  explicit BytesReader(std::vector<std::uint8_t> bytes, std::size_t capacity = io::kSmallBuffer)
      : bytes_(std::move(bytes)), reader_(io::SeekBufReader::over_bytes(bytes_, capacity)) {}
  BytesReader(const BytesReader&) = delete;
  BytesReader& operator=(const BytesReader&) = delete;

  io::SeekBufReader& operator*() { return reader_; }
  io::SeekBufReader* operator->() { return &reader_; }

 private:
  std::vector<std::uint8_t> bytes_;
  io::SeekBufReader reader_;
};

}  // namespace capsift::test
