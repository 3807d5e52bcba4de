// Fetching the bytes of a run of cue points before they are parsed.
//
// A cue point with a relative position says where its block is before any
// of it is read: at the Cluster's data start plus that position. Reading
// the cue points one after another pays one round trip of the storage per
// read; fetching them all at once pays about one round trip per wave:
//
//   wave 1: every Cluster's ID and size (at most 12 bytes at its position)
//           and the start of every block. Where a block lands depends on
//           the width of its Cluster's size, which is not known yet, so its
//           read covers every width. Through the page cache the read is
//           widened to whole pages, which hold most subtitle blocks whole;
//           read to the byte (network storage, ByteSource::Cache::Bypass),
//           it covers as much of each block as held nine in ten of the
//           previous round's blocks whole.
//   wave 2: the rest of every block that wave 1 did not hold whole, its size
//           now read from its headers.
//
// The parsers then read the cue points through a reader over the fetched
// extents and the file (io/extents_source.hpp), unchanged: what the waves
// did not fetch (a Cluster named without a relative position, a block too
// large for the budget, garbage where a block should be) is read from the
// file as before, so the bytes parsed are the file's own either way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "capsift/error.hpp"
#include "io/fetch.hpp"
#include "io/reader.hpp"
#include "mkv/cues.hpp"

namespace capsift::mkv {

// The fetches of one reading of a file's cue points, round after round:
// the file opened for them, the threads that read, and the block sizes the
// rounds so far have shown. The source is reopened bypassing the cache, so
// that each read fetches just the bytes it names; where it refuses that, it
// is reopened through the cache, advised random (each read then fetches
// just its pages), and the reads are widened to whole pages.
class CueFetcher {
 public:
  // Reopens `source` at the first fetch.
  explicit CueFetcher(std::shared_ptr<const ByteSource> source) : source_(std::move(source)) {}
  // Fetches from `source` as it is: to the byte when `exact`, else in whole
  // pages.
  CueFetcher(std::shared_ptr<const ByteSource> source, bool exact)
      : file_(std::move(source)), exact_(exact) {}

  // Fetches, in the two waves above, the bytes that reading `points` (in
  // file order) will consume, at most kMaxPlannedFetchBytes of them: reads
  // past that are left to the parsers. Where the operating system refuses a
  // read, nothing is fetched and the parsers read every byte from the file,
  // meeting the failure themselves where it lies (an unbuffered read of a
  // source this fetcher reopened, refused as unaligned, is first made again
  // through the page cache).
  Result<io::Extents> fetch(std::span<const PgsCuePoint> points);

  // Whether the reads go to the byte, past the page cache.
  bool exact() const { return exact_; }

 private:
  Result<void> open();
  // The source reopened through the cache, advised random.
  Result<void> open_cached();
  Result<io::Extents> fetch_waves(std::span<const PgsCuePoint> points);

  // What it reopens; null when given the source to fetch from.
  std::shared_ptr<const ByteSource> source_;
  std::shared_ptr<const ByteSource> file_;
  bool exact_ = false;
  // Bytes of a block, from the earliest place it can start, that an exact
  // first wave reads: a page's worth until a round has shown the sizes.
  std::uint64_t first_read_ = 4096;
  io::FetchPool pool_;
};

}  // namespace capsift::mkv
