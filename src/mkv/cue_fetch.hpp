// Fetching the bytes of a run of cue points before they are parsed.
//
// A cue point with a relative position says where its block is before any
// of it is read: at the Cluster's data start plus that position. Reading
// the cue points one after another pays one round trip of the storage per
// read; fetching them all at once pays about one round trip per wave:
//
//   wave 1: every Cluster's ID and size (at most 12 bytes at its position)
//           and every block's element and block headers. Where a block
//           lands depends on the width of its Cluster's size, which is not
//           known yet, so its read covers every width; widened to whole
//           pages, it holds most subtitle blocks whole.
//   wave 2: the rest of every block that wave 1 did not hold whole, its size
//           now read from its headers.
//
// The parsers then read the cue points through a reader over the fetched
// extents and the file (io::File::over_extents), unchanged: what the waves
// did not fetch (a Cluster named without a relative position, a block too
// large for the budget, garbage where a block should be) is read from the
// file as before, so the bytes parsed are the file's own either way.
#pragma once

#include <span>

#include "capsift/error.hpp"
#include "io/fetch.hpp"
#include "io/reader.hpp"
#include "mkv/cues.hpp"

namespace capsift::mkv {

// Fetches, in the two waves above, the bytes that reading `points` (in
// file order) will consume, at most kMaxPlannedFetchBytes of them: reads
// past that are left to the parsers. `file` should be advised random (each
// read then fetches just its pages). A read the operating system refuses
// fails the fetch. The reads are made on `pool`'s threads.
Result<io::Extents> fetch_cue_points(io::FetchPool& pool, const io::File& file,
                                     std::span<const PgsCuePoint> points);

}  // namespace capsift::mkv
