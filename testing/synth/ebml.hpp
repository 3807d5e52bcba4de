// Builds EBML bytes, so that fixtures read like the element tree they
// encode:
//
//   ebml::element(0x1A45DFA3, {ebml::string(0x4282, "matroska")})
//
// IDs are written as given (marker bit included); sizes use the shortest
// encoding unless a width is asked for.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "synth/bytes.hpp"

namespace capsift::synth::ebml {

using synth::Bytes;
using synth::concat;

// The ID's bytes, big-endian, without leading zero bytes.
inline Bytes id(std::uint64_t value) {
  Bytes out;
  for (int shift = 56; shift >= 0; shift -= 8) {
    const auto b = static_cast<std::uint8_t>(value >> shift);
    if (!out.empty() || b != 0) out.push_back(b);
  }
  if (out.empty()) out.push_back(0);
  return out;
}

// A data size in `width` bytes (0: the shortest that holds it, all-ones
// values excluded since they mean "unknown").
inline Bytes size(std::uint64_t value, int width = 0) {
  if (width == 0) {
    width = 1;
    while (width < 8 && value >= (std::uint64_t{1} << (7 * width)) - 1) ++width;
  }
  Bytes out(static_cast<std::size_t>(width));
  for (int i = width - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
  out[0] |= static_cast<std::uint8_t>(0x80u >> (width - 1));
  return out;
}

// The unknown-size encoding in `width` bytes (0xFF, 0x7F 0xFF, ...).
inline Bytes unknown_size(int width = 1) {
  Bytes out(static_cast<std::size_t>(width), 0xFF);
  out[0] = static_cast<std::uint8_t>(0xFFu >> (width - 1));
  return out;
}

// An element with raw data.
inline Bytes binary(std::uint64_t element_id, const Bytes& data) {
  return concat({id(element_id), size(data.size()), data});
}

// A master element holding the given children back to back.
inline Bytes element(std::uint64_t element_id, std::initializer_list<Bytes> children) {
  return binary(element_id, concat(children));
}

// A master whose size is the unknown-size value, children following.
inline Bytes element_unknown_size(std::uint64_t element_id, std::initializer_list<Bytes> children) {
  return concat({id(element_id), unknown_size(), concat(children)});
}

// An unsigned integer in `width` bytes (0: the fewest that hold it, at least 1).
inline Bytes uint(std::uint64_t element_id, std::uint64_t value, int width = 0) {
  if (width == 0) {
    width = 1;
    while (width < 8 && (value >> (8 * width)) != 0) ++width;
  }
  Bytes data(static_cast<std::size_t>(width));
  for (int i = width - 1; i >= 0; --i) {
    data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
  return binary(element_id, data);
}

inline Bytes string(std::uint64_t element_id, std::string_view text) {
  return binary(element_id, Bytes(text.begin(), text.end()));
}

inline Bytes float4(std::uint64_t element_id, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return binary(element_id,
                {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                 static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)});
}

inline Bytes float8(std::uint64_t element_id, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  Bytes data(8);
  for (int i = 0; i < 8; ++i)
    data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  return binary(element_id, data);
}

}  // namespace capsift::synth::ebml
