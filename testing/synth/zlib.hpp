// zlib streams: what a muxer writes into a Matroska block whose track is
// zlib-compressed.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "synth/bytes.hpp"

namespace capsift::synth {

// `data` deflated at `level` (zlib's default: 6). A builder has no way to
// report failure, and zlib fails here only without memory: that aborts.
inline Bytes zlib_of(const Bytes& data, int level = Z_DEFAULT_COMPRESSION) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
    std::fputs("synth::zlib_of: compress2 failed\n", stderr);
    std::abort();
  }
  out.resize(size);
  return out;
}

}  // namespace capsift::synth
