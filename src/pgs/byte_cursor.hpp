// In-memory reading and writing of big-endian fields.
//
// ByteCursor walks a span front to back and hands out fixed-size pieces of
// it; a piece that does not fit in what remains is refused, so truncation is
// visible at the read that runs out. Fields inside a piece that was handed
// out are then read at fixed offsets with be16/be24, which index only within
// that piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace capsift::pgs {

using ByteView = std::span<const std::uint8_t>;

class ByteCursor {
 public:
  // The bytes must outlive the cursor and every view it returns.
  explicit ByteCursor(ByteView bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - pos_; }

  // The next n bytes, or nothing (and no movement) when fewer remain.
  std::optional<ByteView> take(std::size_t n) {
    if (remaining() < n) return std::nullopt;
    const ByteView piece = bytes_.subspan(pos_, n);
    pos_ += n;
    return piece;
  }

  // Everything not yet taken.
  ByteView rest() {
    const ByteView tail = bytes_.subspan(pos_);
    pos_ = bytes_.size();
    return tail;
  }

 private:
  ByteView bytes_;
  std::size_t pos_ = 0;
};

// Fields at a fixed offset of a piece the caller has already sized.
inline std::uint16_t be16(ByteView piece, std::size_t at) {
  return static_cast<std::uint16_t>((piece[at] << 8) | piece[at + 1]);
}

inline std::uint32_t be24(ByteView piece, std::size_t at) {
  return (std::uint32_t{piece[at]} << 16) | (std::uint32_t{piece[at + 1]} << 8) | piece[at + 2];
}

inline void put8(std::vector<std::uint8_t>& out, std::uint8_t v) {
  out.push_back(v);
}

inline void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The low 24 bits of v.
inline void put24(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace capsift::pgs
