/*
 * Splits the bytes of a file descriptor into lines kept in one growing buffer, checking each line
 * is valid UTF-8 before handing it out. next searches the unread bytes for a newline and calls
 * fill when none is found. fill first slides unread bytes to the front and grows the buffer only
 * when that still leaves less than a block free. Returned lines are views into the buffer, so each
 * stays valid only until the next call to next, which may move or reallocate it.
 */
#include "ndjson/line_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace capsift::cli {

// Rejects C0, C1 and F5-FF as lead bytes, stray continuation bytes, and sequences cut off by the
// end of the line; lo and hi narrow only the second byte, so E0 80 80 fails because after E0 it
// must be A0-BF.
bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p != end) {
    // Eight ASCII bytes at a time: NDJSON is almost all ASCII.
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if ((w & 0x8080808080808080ull) != 0) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < len) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += len;
  }
  return true;
}

LineReader::LineReader(int fd, std::size_t block_size)
    : fd_(fd), block_size_(block_size == 0 ? 1 : block_size) {}

Result<bool> LineReader::fill() {
  if (capacity_ - end_ < block_size_) {
    if (begin_ > 0) {
      std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (capacity_ - end_ < block_size_) {
      const std::size_t grown = std::max(2 * capacity_, end_ + block_size_);
      auto bigger = std::make_unique_for_overwrite<char[]>(grown);
      if (end_ > 0) std::memcpy(bigger.get(), buf_.get(), end_);
      buf_ = std::move(bigger);
      capacity_ = grown;
    }
  }
  for (;;) {
    // Reads into all free space, not just one block, so a grown buffer is filled in fewer calls.
    const ssize_t n = ::read(fd_, buf_.get() + end_, capacity_ - end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    end_ += static_cast<std::size_t>(n);
    // False only when read returned 0, which next records as end of input.
    return n > 0;
  }
}

Result<std::optional<std::string_view>> LineReader::next() {
  for (;;) {
    const std::size_t from = begin_ + scanned_;
    const void* lf = from < end_ ? std::memchr(buf_.get() + from, '\n', end_ - from) : nullptr;
    std::size_t stop;
    if (lf != nullptr) {
      stop = static_cast<std::size_t>(static_cast<const char*>(lf) - buf_.get());
    } else if (eof_) {
      if (begin_ == end_) return std::nullopt;
      stop = end_;
    } else {
      // Remembers how far the search got, so the next pass looks only at the newly read bytes
      // instead of rescanning the line.
      scanned_ = end_ - begin_;
      auto more = fill();
      if (!more) return fail(std::move(more.error()));
      eof_ = !*more;
      continue;
    }
    const std::string_view line(buf_.get() + begin_, stop - begin_);
    // Steps past the newline: the line excludes it but keeps any CR before it. A last line without
    // a newline ends at end_, and a file ending in a newline gives no empty last line.
    begin_ = stop < end_ ? stop + 1 : stop;
    scanned_ = 0;
    if (!is_valid_utf8(line)) {
      return fail(IoError::invalid_data("stream did not contain valid UTF-8"));
    }
    return line;
  }
}

}  // namespace capsift::cli
