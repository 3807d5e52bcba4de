// The resource limits of the image commands (`capsift export` and
// `capsift import`), beside the library's own in capsift/limits.hpp and in
// the same spirit: every size that an index or an image declares is checked
// against one of these before it drives an allocation or a loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace capsift::cli {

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

// The side of an image subtitle, in pixels: the largest object a
// composition can place on the largest PGS video plane fits in 4096 x 4096
// (kMaxObjectPixels), so a PNG header that asks for more is refused before
// anything is allocated for it.
inline constexpr std::uint32_t kMaxImageSide = 4096;

}  // namespace capsift::cli
