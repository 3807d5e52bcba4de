// Element headers, element values and the element walk.
//
// An EBML element is an ID, a data size and the data. Masters hold child
// elements; leaves hold an unsigned big-endian integer of 0 to 8 bytes, a
// UTF-8 string, a float or raw bytes. Every parser of the Matroska reader
// visits a master's children with walk_children: read the child's header,
// let the parser read or walk it, or pass over it by its size.
//
// Values are read only when their declared size is believable: an integer
// wider than 8 bytes is InvalidMkv, and a string or byte string is read only
// when its size fits in what remains of the file, so a hostile size is an
// error and never an allocation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/limits.hpp"
#include "ebml/vint.hpp"
#include "io/reader.hpp"

namespace capsift::ebml {

struct ElementHeader {
  std::uint64_t id = 0;    // with its marker bit
  std::uint64_t size = 0;  // data size, or kUnknownSize
};

// An element's ID followed by its size.
Result<ElementHeader> read_element_header(io::SeekBufReader& reader);

// An unsigned integer of `size` bytes, big-endian; size 0 gives 0. More
// than 8 bytes is InvalidMkv naming the element `id`.
Result<std::uint64_t> read_unsigned(io::SeekBufReader& reader, std::uint64_t id,
                                    std::uint64_t size);

// The `size` bytes of element `id` as UTF-8, kept as read (trailing zero
// bytes stay). Checked before anything is allocated: a size beyond the end
// of the file fails like a short read, and one above kMaxElementSize is
// InvalidMkv naming the element.
Result<std::string> read_string(io::SeekBufReader& reader, std::uint64_t id, std::uint64_t size);

// The `size` raw bytes of element `id`, checked like read_string.
Result<std::vector<std::uint8_t>> read_bytes(io::SeekBufReader& reader, std::uint64_t id,
                                             std::uint64_t size);

// Passes over an element's data without reading it. An element of unknown
// size is passed over as if it were empty: whatever follows its header is
// met by the enclosing walk as its own children.
Result<void> skip_data(io::SeekBufReader& reader, std::uint64_t size);

// A flag element (FlagDefault, FlagForced) is set exactly when it holds 1.
inline bool flag_value(std::uint64_t value) {
  return value == 1;
}

// The ID in upper-case hexadecimal without leading zeros, as error
// messages print it ("1A45DFA3").
std::string hex_id(std::uint64_t id);

// What a walk callback did with the child it was shown.
enum class Visit : std::uint8_t {
  Consumed,  // read or walked the child's data
  Skip,      // the walk passes over the child's data
  Stop,      // the callback consumed what it wanted; end this walk here
};

// Visits the children of a master whose data starts at the reader's
// position and is `size` bytes long. `on_child(const ElementHeader&)`
// returns Result<Visit>. The walk ends once the position reaches or passes
// the end of the master; a child that runs past that end is still read or
// skipped in full. A master of unknown size is not walked at all. Errors
// reading a child's header, and errors from the callback, end the walk.
template <class OnChild>
Result<void> walk_children(io::SeekBufReader& reader, std::uint64_t size, OnChild&& on_child) {
  if (size == kUnknownSize) return {};
  const std::uint64_t end = reader.position() + size;
  while (reader.position() < end) {
    auto header = read_element_header(reader);
    if (!header) return fail(std::move(header.error()));
    Result<Visit> visit = on_child(static_cast<const ElementHeader&>(*header));
    if (!visit) return fail(std::move(visit.error()));
    if (*visit == Visit::Stop) return {};
    if (*visit == Visit::Skip) {
      if (auto r = skip_data(reader, header->size); !r) return r;
    }
  }
  return {};
}

// One value a master's walk keeps: the child element `id`, into `value`.
template <class T>
struct ChildValue {
  std::uint64_t id;
  std::optional<T>* value;
};

// Walks a master as walk_children does, reading each child that `wanted`
// names with `read` (read_unsigned, read_string) into its value; the last
// of an id counts, and the other children are passed over.
template <class T, class Read>
Result<void> read_child_values(io::SeekBufReader& reader, std::uint64_t size,
                               std::initializer_list<ChildValue<T>> wanted, Read&& read) {
  return walk_children(reader, size, [&](const ElementHeader& child) -> Result<Visit> {
    const auto found = std::ranges::find(wanted, child.id, &ChildValue<T>::id);
    if (found == wanted.end()) return Visit::Skip;
    auto value = read(reader, child.id, child.size);
    if (!value) return fail(std::move(value.error()));
    *found->value = std::move(*value);
    return Visit::Consumed;
  });
}

}  // namespace capsift::ebml
