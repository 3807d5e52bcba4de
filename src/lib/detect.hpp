// Container detection: the demuxer table, walked in order.
//
//   a .mpls file, a BDMV folder or one holding it  -> Playlist (by the path)
//   1A 45 DF A3 (EBML magic)                     -> Matroska
//   0x47 at byte 0 or 4, with a packet pattern   -> TransportStream / M2ts
//   "PG"                                         -> Sup
//   anything else                                -> UnknownFormat
//
// The entries that recognise a path are asked first, before any file is
// opened; the others probe the file's first bytes. The packet pattern is
// tested before "PG", because a .sup file's byte 4 (inside the first PTS)
// may happen to be 0x47.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "capsift/error.hpp"
#include "capsift/types.hpp"
#include "io/reader.hpp"
#include "lib/demuxer.hpp"

namespace capsift::lib {

struct Detected {
  ContainerFormat format = ContainerFormat::Sup;
  const DemuxerEntry* demuxer = nullptr;  // never null
};

// The entries that probe bytes, over `reader`: reads the first bytes
// (counted) and whatever the probes need, and leaves `reader` at offset 0
// with an empty buffer. A file under 5 bytes is an Io "failed to fill whole
// buffer" error.
Result<Detected> detect(io::SeekBufReader& reader);

// The input at `path`: an entry that claims the path, else the file opened
// with a buffer of `capacity` bytes and its first bytes probed, `input`
// then holding the reader, at offset 0.
Result<Detected> detect(const std::filesystem::path& path, std::size_t capacity, Input& input);

// The tracks of the input at `path` (for a disc, of its title `playlist`
// or its main title), as its entry describes them.
Result<FileDescription> describe(const std::filesystem::path& path,
                                 std::optional<unsigned> playlist);

}  // namespace capsift::lib
