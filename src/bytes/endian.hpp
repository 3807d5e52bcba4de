// Big-endian integers in memory: every container this library reads (PGS
// segments, EBML, transport-stream tables, clip information) stores its
// multi-byte fields most significant byte first.
//
// The loads read at a fixed offset of a view the caller has already sized
// (a piece handed out by bytes::Cursor, or a fixed-size header); they do not
// check bounds. The stores write into a sized buffer or append to a vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace capsift::bytes {

using View = std::span<const std::uint8_t>;

constexpr std::uint16_t load_be16(View b, std::size_t at = 0) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

constexpr std::uint32_t load_be24(View b, std::size_t at = 0) {
  return (std::uint32_t{b[at]} << 16) | (std::uint32_t{b[at + 1]} << 8) | b[at + 2];
}

constexpr std::uint32_t load_be32(View b, std::size_t at = 0) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

constexpr std::uint64_t load_be64(View b, std::size_t at = 0) {
  return (std::uint64_t{load_be32(b, at)} << 32) | load_be32(b, at + 4);
}

// An unsigned integer of b.size() bytes (at most 8), as EBML stores them.
constexpr std::uint64_t load_be(View b) {
  std::uint64_t value = 0;
  for (const std::uint8_t byte : b) value = (value << 8) | byte;
  return value;
}

constexpr void store_be16(std::span<std::uint8_t> out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}

// The low 24 bits of v.
constexpr void store_be24(std::span<std::uint8_t> out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 16);
  store_be16(out, at + 1, static_cast<std::uint16_t>(v));
}

constexpr void store_be32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t v) {
  store_be16(out, at, static_cast<std::uint16_t>(v >> 16));
  store_be16(out, at + 2, static_cast<std::uint16_t>(v));
}

inline void append_be16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The low 24 bits of v.
inline void append_be24(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  append_be16(out, static_cast<std::uint16_t>(v));
}

inline void append_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  append_be16(out, static_cast<std::uint16_t>(v >> 16));
  append_be16(out, static_cast<std::uint16_t>(v));
}

}  // namespace capsift::bytes
