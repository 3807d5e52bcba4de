// EBML variable-length integers: the element IDs and data sizes that head
// every element of a Matroska file.
//
// A vint's first byte says how long it is: the number of leading zero bits
// before the first 1 (the length marker) is the count of bytes that follow.
// IDs keep the marker bit in their value and are 1 to 4 bytes long; sizes
// drop it and are 1 to 8 bytes long. A size whose value bits are all ones
// means "unknown" (the element runs until something else says it ends).
//
// Running out of file inside a vint is InvalidVint, not an I/O error, so a
// caller reading element after element up to the end of the file sees
// InvalidVint there.
#pragma once

#include <cstdint>

#include "capsift/error.hpp"
#include "io/reader.hpp"

namespace capsift::ebml {

// The value read_element_size gives for an all-ones size encoding.
inline constexpr std::uint64_t kUnknownSize = 0xFFFFFFFFFFFFFFFF;

struct Vint {
  std::uint64_t value = 0;  // an ID with its marker bit, or a size (maybe kUnknownSize)
  std::uint8_t length = 0;  // bytes occupied: 1-4 for an ID, 1-8 for a size

  friend bool operator==(const Vint&, const Vint&) = default;
};

// One byte; end of file is InvalidVint, any other read error Io.
Result<std::uint8_t> read_byte(io::SeekBufReader& reader);

// An element ID of 1 to 4 bytes. A first byte of 0x00 or below 0x10 (an ID
// longer than 4 bytes) is InvalidVint after consuming that byte.
Result<Vint> read_element_id(io::SeekBufReader& reader);

// A data size of 1 to 8 bytes. A first byte of 0x00 is InvalidVint.
Result<Vint> read_element_size(io::SeekBufReader& reader);

}  // namespace capsift::ebml
