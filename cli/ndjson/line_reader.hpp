// Reads text lines from a file descriptor (standard input for `capsift
// encode`) in large blocks, handing out each line as a view into its own
// buffer. A line is the bytes up to a line feed, without it; the last line
// may lack one. Every line must be valid UTF-8.
//
// Reads go straight into the free tail of one buffer. The unfinished line is
// moved to the front only when the tail has less than a block left, and the
// buffer grows (doubling) only to fit the longest line actually read.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "capsift/error.hpp"

namespace capsift::cli {

// True when `bytes` is well-formed UTF-8: no stray continuation bytes,
// overlong forms, surrogates or code points above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

class LineReader {
 public:
  // Reads through `fd` (not owned, not closed) in blocks of `block_size`.
  explicit LineReader(int fd, std::size_t block_size = std::size_t{1} << 20);

  // The next line, nothing at the end of the input, or the read error. A line
  // that is not valid UTF-8 fails with "stream did not contain valid UTF-8".
  // The view stays valid until the next call.
  Result<std::optional<std::string_view>> next();

 private:
  Result<bool> fill();  // false at end of input

  int fd_;
  std::size_t block_size_;
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;    // first byte not yet handed out
  std::size_t end_ = 0;      // one past the last byte read
  std::size_t scanned_ = 0;  // bytes from begin_ known to hold no line feed
  bool eof_ = false;
};

}  // namespace capsift::cli
