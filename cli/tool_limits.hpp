// The resource limits of the command line's own readers: NDJSON records,
// BDN XML indexes and PNG images, which the library never reads. Each is
// far above anything real input needs, as the library's own limits
// (capsift/limits.hpp) are, and bounds what a hostile file can make the
// tool allocate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capsift/limits.hpp"

namespace capsift {

// How deeply arrays and objects nest in one line of NDJSON read by
// `capsift encode`. The reader is recursive; the records of `capsift
// stream` nest five levels, and 64 leaves ample room for hand-written input
// while keeping the recursion a few kilobytes of stack deep.
inline constexpr std::size_t kJsonMaxDepth = 64;

// The image commands (`capsift export` and `capsift import`).

// A BDN XML index read whole by `capsift import`. Each event takes about
// 150 bytes, so a three-hour film's few thousand events make some hundreds
// of kilobytes; 16 MiB leaves room for a hundred thousand while keeping a
// hostile file from filling memory.
inline constexpr std::uintmax_t kMaxBdnIndexSize = 16 * 1024 * 1024;

// How deeply elements nest in that index. A BDN index nests four levels
// (BDN, Events, Event, Graphic); the reader keeps its open elements on a
// stack of this many.
inline constexpr std::size_t kMaxBdnDepth = 16;

// One PNG image read whole by `capsift import`. An image becomes one
// object, at most kMaxObjectPixels (64 MiB as RGBA); even stored without
// compression such an image stays under this size.
inline constexpr std::uintmax_t kMaxPngFileSize = 80 * 1024 * 1024;

// The side of an image subtitle is kMaxImageSide (capsift/limits.hpp).

}  // namespace capsift
