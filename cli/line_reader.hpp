// Reads text lines from a file descriptor (standard input for `capsift
// encode`) in large blocks, handing out each line as a view into its own
// buffer. A line is the bytes up to a line feed, without it; the last line
// may lack one. Every line must be valid UTF-8.
//
// The buffer holds one block plus the unfinished line carried over from the
// previous one; it grows only to fit the longest line actually read.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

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
  std::vector<char> buf_;
  std::size_t begin_ = 0;    // first byte not yet handed out
  std::size_t end_ = 0;      // one past the last byte read
  std::size_t scanned_ = 0;  // bytes from begin_ known to hold no line feed
  bool eof_ = false;
};

}  // namespace capsift::cli
