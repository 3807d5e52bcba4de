// A bounds-checked walk over bytes in memory.
//
// Cursor hands out the bytes of a view front to back, in fixed-size pieces
// or as big-endian integers. A read that does not fit in what remains is
// refused (nothing, and no movement), so truncation is visible at the read
// that runs out rather than as an out-of-range index later. Fields inside a
// piece that was handed out are read at fixed offsets with the loads of
// bytes/endian.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bytes/endian.hpp"

namespace capsift::bytes {

class Cursor {
 public:
  // The bytes must outlive the cursor and every view it returns.
  explicit constexpr Cursor(View bytes) : bytes_(bytes) {}

  constexpr std::size_t position() const { return pos_; }
  constexpr std::size_t remaining() const { return bytes_.size() - pos_; }

  // The next n bytes, or nothing when fewer remain.
  constexpr std::optional<View> take(std::size_t n) {
    if (remaining() < n) return std::nullopt;
    const View piece = bytes_.subspan(pos_, n);
    pos_ += n;
    return piece;
  }

  // Passes over n bytes; false (and no movement) when fewer remain.
  constexpr bool skip(std::size_t n) { return take(n).has_value(); }

  // Everything not yet taken.
  constexpr View rest() {
    const View tail = bytes_.subspan(pos_);
    pos_ = bytes_.size();
    return tail;
  }

  constexpr std::optional<std::uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return bytes_[pos_++];
  }
  constexpr std::optional<std::uint16_t> u16() {
    const auto piece = take(2);
    if (!piece) return std::nullopt;
    return load_be16(*piece);
  }
  constexpr std::optional<std::uint32_t> u24() {
    const auto piece = take(3);
    if (!piece) return std::nullopt;
    return load_be24(*piece);
  }
  constexpr std::optional<std::uint32_t> u32() {
    const auto piece = take(4);
    if (!piece) return std::nullopt;
    return load_be32(*piece);
  }

 private:
  View bytes_;
  std::size_t pos_ = 0;
};

}  // namespace capsift::bytes
