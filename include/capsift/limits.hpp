// The resource limits that hold on any input.
//
// capsift reads files that people download, and every size such a file
// declares is a request from outside: an EBML element may claim 2^56 bytes,
// a PES packet may never end, a few bytes of zlib may inflate to gigabytes.
// Each size is checked against the bytes that really remain before it drives
// an allocation or a loop, and every allocation that a declared size can
// steer is bounded by one of the limits below. Each is far above anything a
// real file needs and small enough that no input makes capsift use more
// than a few tens of megabytes at once for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace capsift {

// The payload of one PGS segment. Its size field is 16 bits wide, so the
// format itself sets the bound: a segment costs at most this much however
// it is framed (.sup, Matroska block, PES packet).
inline constexpr std::size_t kMaxSegmentPayloadSize = 65'535;

// An EBML element read whole into memory: the strings and binary values of
// the header, Tracks and Tags (codec IDs, names, languages, tag values,
// compression settings). Real ones are a few bytes to a few kilobytes; a
// larger one is reported as a malformed file instead of allocating what its
// size field asks for, which may be anything up to the size of the file.
inline constexpr std::size_t kMaxElementSize = 1024 * 1024;

// The frame one Matroska block carries, as stored. A Blu-ray decoder's
// coded-data buffer holds 1 MiB and one object is at most 16 MiB of coded
// data (its 24-bit length field), so a real display set stays far below
// this. A larger stored block is passed over, so a hostile size field cannot
// make capsift allocate gigabytes.
inline constexpr std::size_t kMaxBlockSize = 32 * 1024 * 1024;

// Segment data that the parallel Matroska reader holds at once: the display
// sets of the round its workers are reading and of the round being handed
// on. A real film's subtitles inflate to a few tens of megabytes in all, so
// real rounds stay far below it; a small file of zlib blocks that each
// inflate to tens of megabytes is read in smaller rounds instead of holding
// gigabytes. Each worker may pass the budget by the one block it is
// inflating.
inline constexpr std::size_t kMaxParallelInflatedBytes = 64 * 1024 * 1024;

// Bytes the parallel Matroska reader fetches ahead for one round of cue
// points, before parsing them. A round's blocks are a few megabytes even for
// a film's largest display sets; a file of cue points naming blocks of tens
// of megabytes each would otherwise make one round fetch gigabytes. Reads
// past the limit are not fetched ahead but made by the parsers themselves,
// so nothing is lost but the overlap of their waits.
inline constexpr std::size_t kMaxPlannedFetchBytes = 32 * 1024 * 1024;

// Cue index entries read from one Matroska file: CuePoints and their
// CueTrackPositions together. A three-hour film indexed at every keyframe
// and every subtitle block has some tens of thousands; an index beyond this
// is not used at all (the Clusters are read instead, so nothing is lost), and
// the entries kept for PGS tracks never exceed it (about 20 MiB).
inline constexpr std::size_t kMaxCueEntries = 512 * 1024;

// PGS tracks kept from one Matroska file's Tracks element. A Blu-ray clip
// carries at most 32 PGS streams and real Matroska files a few dozen tracks
// of all kinds; `extract` holds one output file open per track, so the
// limit stays well under the usual 1024 open files. Entries past it are
// not read: a few megabytes of hostile TrackEntries cannot make every
// later per-track step run a hundred thousand times.
inline constexpr std::size_t kMaxPgsTracks = 256;

// The bytes collected for one PES packet. A PGS PES packet normally holds
// one segment (at most 65,538 bytes) behind a header of at most 264; some
// muxers put a whole display set in one, and a player's 1 MiB coded-data
// buffer bounds that. Beyond this limit the stream is damaged or hostile:
// further bytes of that PES packet are dropped, so a PID that never starts
// a new PES packet cannot make the buffer grow with the file.
inline constexpr std::size_t kMaxPesSize = 8 * 1024 * 1024;

// The segments held for one display set while its END has not come. A
// player's coded-data buffer holds 1 MiB, so a real display set carries at
// most that much (a few hundred kilobytes is usual); a set that grows past
// this limit is damaged or hostile and is dropped, so that a stream that
// never completes a display set (object segments without end, or a few
// kilobytes of zlib inflating to hundreds of objects) cannot make memory
// grow with the file. Each segment counts its 13-byte header as well, which
// also bounds how many empty segments are held.
inline constexpr std::size_t kMaxDisplaySetSize = 8 * 1024 * 1024;

// The segments one reading of a file holds at once for display sets whose
// END has not come, over all its tracks. Each track holds at most
// kMaxDisplaySetSize and a real one holds at most a player's 1 MiB at a time,
// so a film with dozens of tracks stays far below this; a file that declares
// hundreds of tracks and leaves a large display set open in each would
// otherwise hold gigabytes. The set whose segment passes this total is
// dropped, as one that grew past its own limit is.
inline constexpr std::size_t kMaxOpenDisplaySetBytes = 64 * 1024 * 1024;

// The frame one Matroska block carries, as inflated. A block carries one
// display set, so a frame larger than kMaxDisplaySetSize could only be
// dropped: a zlib stream is inflated no further than this and one that would
// go on is treated as one that does not inflate, its block dropped. A few
// kilobytes of zlib then cost at most this much, not the gigabytes they
// could expand to.
inline constexpr std::size_t kMaxInflatedBlockSize = kMaxDisplaySetSize;

// A clip information file, which is read whole. Real ones are a few
// kilobytes (a long clip's entry-point map adds some tens); anything larger
// is not a clip information file and is treated as missing.
inline constexpr std::uintmax_t kMaxClpiFileSize = 4 * 1024 * 1024;

// A playlist file (.mpls), which is read whole. Real ones are a few
// hundred bytes to some tens of kilobytes (a long seamless-branching title
// with hundreds of PlayItems and their stream tables); anything larger is
// not a playlist and is refused before it is read.
inline constexpr std::uintmax_t kMaxMplsFileSize = 1024 * 1024;

// The PlayItems of one playlist. Blu-ray players number them with three
// digits, so a disc has at most 999 in a playlist; a count above that is a
// damaged or hostile file, refused before anything is allocated for it.
inline constexpr std::size_t kMaxPlayItems = 999;

// The PG entries of one PlayItem's stream table. A clip carries at most 32
// PG streams (PIDs 0x1200 to 0x121F), so a table that lists more is not one
// a player reads; refusing it keeps every per-stream step of a title small.
inline constexpr std::size_t kMaxPlaylistPgStreams = 32;

// The marks (chapters and link points) of one playlist. Players number
// chapters with three digits and real discs have a few dozen; 4096 leaves
// room for link points as well while a count field of 65 535 cannot make a
// hostile file cost more than a few tens of kilobytes.
inline constexpr std::size_t kMaxPlaylistMarks = 4096;

// The playlists read from one disc folder (BDMV/PLAYLIST/<nnnnn>.mpls):
// their names have five digits, and real discs have a few to a few hundred
// (some thousand on discs that hide the main title among decoys).
inline constexpr std::size_t kMaxDiscPlaylists = 10'000;

// The pixels of one decoded object. Objects never exceed the video plane,
// and the largest plane a PGS stream describes is UHD's 3840 x 2160 (8.3
// million pixels); 4096 x 4096 leaves room for any real object while a
// hostile header asking for 65 535 x 65 535 (4 GiB from a few bytes of
// input, since missing data decodes as colour 0) costs at most 16 MiB.
inline constexpr std::size_t kMaxObjectPixels = std::size_t{4096} * 4096;

// The side of a composed picture (capsift/screen.hpp) and of an image
// subtitle, in pixels: the largest object a composition can place on the
// largest PGS video plane fits in 4096 x 4096 (kMaxObjectPixels), so a frame
// or an image header that asks for more is cut or refused before anything
// is allocated for it.
inline constexpr std::uint32_t kMaxImageSide = 4096;

// The display sets held for one track while a time range's start is sought:
// those from the track's latest Epoch Start or Acquisition Point on, which a
// range that begins inside that epoch needs to decode. A decoder's object
// buffer holds 4 MiB, so an epoch's own objects are far below this, and the
// Normal compositions that follow add a few hundred bytes each; an epoch
// that grows past this limit is given up (the range then begins at its
// first display set in range), so memory stays bounded however long a
// stream goes without an entry point. The same limit holds for all the
// tracks of one reading together, so that a file declaring hundreds of
// tracks holds no more than one track may.
inline constexpr std::size_t kMaxEntryHoldBytes = 32 * 1024 * 1024;

// The object definitions a forced-only filter keeps for one track's epoch
// (the latest fragments of each object id). A decoder's object buffer holds
// 4 MiB; a stream that defines more than this many bytes of objects without
// a new Epoch Start is not one a player shows correctly, and the filter then
// forgets the objects defined before the one arriving, so memory stays
// bounded.
inline constexpr std::size_t kMaxForcedObjectBytes = 32 * 1024 * 1024;

// How far before a range's start the readers look for the Epoch Start or
// Acquisition Point that the first display set in range depends on, in
// milliseconds. Real epochs last a subtitle or a scene, seconds to a few
// minutes; the look-back doubles up to this, so a stream without entry
// points costs at most about twice this stretch of reading, not the whole
// file before the start.
inline constexpr double kMaxEntryLookbackMs = 10 * 60 * 1000.0;

// How far past a range's end, in milliseconds, a reading of several tracks
// goes on for the tracks that have not yet passed it. A muxer stores each
// display set ahead of its time, by as much as its decoding takes (a
// second or two for a full-screen object), and not by the same amount on
// every track: a display set of one track before the end can follow, in
// the file, one of another track after it.
inline constexpr double kEndLookaheadMs = 10 * 1000.0;

// The findings kept for one track by the stream checker. A real stream
// with faults has one or a few per display set, so a film's worth of
// display sets stays far below this; a hostile file can have one per few
// bytes, and past this limit further findings are counted, not kept, so
// the report costs at most some tens of megabytes.
inline constexpr std::size_t kMaxFindingsPerTrack = 100'000;

// The findings kept for a whole file, all tracks together. A file may carry
// dozens of tracks, each a hostile one at the track limit; past this total
// further findings are counted, not kept, so a report of any file costs at
// most some tens of megabytes.
inline constexpr std::size_t kMaxFindingsKept = 100'000;

}  // namespace capsift
