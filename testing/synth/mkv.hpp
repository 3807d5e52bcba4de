// Whole Matroska files, laid out the way mkvmerge writes them:
//
//   EBML header | Segment { SeekHead (Cues, Tags) | Info | Tracks | Tags |
//                           Cluster... | Cues }
//
// Cue points name a Cluster by index and optionally a block inside it, and
// the builder turns those into CueClusterPosition / CueRelativePosition.
// Bare PGS display sets (PCS + END) make the blocks' data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ebml/ids.hpp"
#include "synth/ebml.hpp"

namespace capsift::synth::mkv {

using synth::append;
using synth::Bytes;
namespace eid = capsift::ebml::id;

struct Block {
  std::uint64_t track = 0;
  std::int16_t relative_time = 0;
  Bytes data;
  bool in_group = false;  // a Block inside a BlockGroup (with a BlockDuration)
};

struct Cluster {
  std::uint64_t timestamp = 0;
  std::vector<Block> blocks;
  bool unknown_size = false;
};

struct Cue {
  std::uint64_t time = 0;
  std::uint64_t track = 0;
  std::size_t cluster = 0;
  std::optional<std::size_t> block;  // index in the Cluster: gives a relative position
};

struct Track {
  std::uint64_t number = 0;
  std::uint64_t uid = 0;
  std::optional<std::uint64_t> comp_algo;  // 0 zlib, 3 header stripping
  Bytes comp_settings;
  std::optional<std::uint64_t> frames;                 // NUMBER_OF_FRAMES tag
  std::optional<std::string> name = std::nullopt;      // the Name element, as given
  std::optional<std::string> language = std::nullopt;  // the Language element, as given
};

struct File {
  std::vector<Track> tracks;
  std::vector<Cluster> clusters;
  std::optional<std::vector<Cue>> cues;
  std::optional<double> duration;  // ticks
};

// A PCS (1920x1080, no objects; `state` is its composition state byte, an
// epoch start unless told; `composition` the low byte of its number) and an
// END in the bare framing: one display set per block.
inline Bytes bare_display_set(std::uint8_t composition = 0, std::uint8_t state = 0x80) {
  return {0x16,        0x00,  0x0B, 0x07, 0x80, 0x04, 0x38, 0x10, 0x00,
          composition, state, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00};
}

// The data of a Block or SimpleBlock: track number, timestamp relative to
// the Cluster's, flags, frame.
inline Bytes block_body(std::uint64_t track, std::int16_t relative_time, std::uint8_t flags,
                        std::span<const std::uint8_t> frame) {
  Bytes body = ebml::size(track);
  body.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(relative_time) >> 8));
  body.push_back(static_cast<std::uint8_t>(relative_time));
  body.push_back(flags);
  append(body, frame);
  return body;
}

// A SimpleBlock, flagged as a keyframe when `keyframe`.
inline Bytes simple_block(std::uint64_t track, std::int16_t relative_time, bool keyframe,
                          std::span<const std::uint8_t> frame) {
  return ebml::binary(eid::kSimpleBlock,
                      block_body(track, relative_time, keyframe ? 0x80 : 0x00, frame));
}

inline Bytes block_element(const Block& b) {
  if (!b.in_group) return simple_block(b.track, b.relative_time, true, b.data);
  return ebml::element(
      eid::kBlockGroup,
      {ebml::uint(0x9B, 40),
       ebml::binary(eid::kBlock, block_body(b.track, b.relative_time, 0x00, b.data))});
}

inline Bytes track_entry(const Track& t) {
  Bytes entry =
      ebml::concat({ebml::uint(eid::kTrackNumber, t.number), ebml::uint(eid::kTrackUid, t.uid),
                    ebml::uint(eid::kTrackType, 17), ebml::string(eid::kCodecId, "S_HDMV/PGS")});
  if (t.name) append(entry, ebml::string(eid::kName, *t.name));
  if (t.language) append(entry, ebml::string(eid::kLanguage, *t.language));
  if (t.comp_algo) {
    Bytes compression = ebml::uint(eid::kContentCompAlgo, *t.comp_algo);
    if (!t.comp_settings.empty()) {
      append(compression, ebml::binary(eid::kContentCompSettings, t.comp_settings));
    }
    append(entry,
           ebml::element(eid::kContentEncodings,
                         {ebml::element(eid::kContentEncoding,
                                        {ebml::binary(eid::kContentCompression, compression)})}));
  }
  return ebml::binary(eid::kTrackEntry, entry);
}

inline Bytes build(const File& f) {
  // Clusters first, to know where they and their blocks lie.
  std::vector<Bytes> clusters;
  std::vector<std::vector<std::uint64_t>> block_offsets;  // from the Cluster's data
  for (const Cluster& c : f.clusters) {
    Bytes data = ebml::uint(eid::kClusterTimestamp, c.timestamp);
    std::vector<std::uint64_t> offsets;
    for (const Block& b : c.blocks) {
      offsets.push_back(data.size());
      append(data, block_element(b));
    }
    block_offsets.push_back(std::move(offsets));
    clusters.push_back(
        ebml::concat({ebml::id(eid::kCluster),
                      c.unknown_size ? ebml::unknown_size(8) : ebml::size(data.size(), 8), data}));
  }

  Bytes info = ebml::uint(eid::kTimestampScale, 1'000'000);
  if (f.duration) append(info, ebml::float8(eid::kDuration, *f.duration));
  const Bytes info_el = ebml::binary(eid::kInfo, info);
  Bytes entries;
  for (const Track& t : f.tracks) append(entries, track_entry(t));
  const Bytes tracks_el = ebml::binary(eid::kTracks, entries);
  Bytes tags;
  for (const Track& t : f.tracks) {
    if (!t.frames) continue;
    append(tags, ebml::element(
                     eid::kTag,
                     {ebml::element(eid::kTargets, {ebml::uint(eid::kTagTrackUid, t.uid)}),
                      ebml::element(eid::kSimpleTag,
                                    {ebml::string(eid::kTagName, "NUMBER_OF_FRAMES"),
                                     ebml::string(eid::kTagString, std::to_string(*t.frames))})}));
  }
  const Bytes tags_el = ebml::binary(eid::kTags, tags);

  const auto seek = [](std::uint64_t id, std::uint64_t pos) {
    return ebml::element(eid::kSeek,
                         {ebml::uint(eid::kSeekId, id, 4), ebml::uint(eid::kSeekPosition, pos, 8)});
  };
  const std::size_t seek_head_size = ebml::element(eid::kSeekHead, {seek(0, 0), seek(0, 0)}).size();
  const std::uint64_t tags_pos = seek_head_size + info_el.size() + tracks_el.size();
  std::uint64_t cluster_pos = tags_pos + tags_el.size();
  std::vector<std::uint64_t> cluster_positions;
  for (const Bytes& c : clusters) {
    cluster_positions.push_back(cluster_pos);
    cluster_pos += c.size();
  }
  const std::uint64_t cues_pos = cluster_pos;
  Bytes cues_el;
  if (f.cues) {
    Bytes points;
    for (const Cue& c : *f.cues) {
      Bytes positions =
          ebml::concat({ebml::uint(eid::kCueTrack, c.track),
                        ebml::uint(eid::kCueClusterPosition, cluster_positions.at(c.cluster))});
      if (c.block) {
        append(positions,
               ebml::uint(eid::kCueRelativePosition, block_offsets.at(c.cluster).at(*c.block)));
      }
      append(points,
             ebml::element(eid::kCuePoint, {ebml::uint(eid::kCueTime, c.time),
                                            ebml::binary(eid::kCueTrackPositions, positions)}));
    }
    cues_el = ebml::binary(eid::kCues, points);
  }
  // A file without cues points its SeekHead entry at a Void element.
  const Bytes seek_head = ebml::element(
      eid::kSeekHead, {seek(f.cues ? eid::kCues : 0xEC, cues_pos), seek(eid::kTags, tags_pos)});

  Bytes segment = ebml::concat({seek_head, info_el, tracks_el, tags_el});
  for (const Bytes& c : clusters) append(segment, c);
  append(segment, cues_el);
  return ebml::concat({ebml::element(eid::kEbml, {ebml::string(eid::kDocType, "matroska")}),
                       ebml::id(eid::kSegment), ebml::size(segment.size(), 8), segment});
}

}  // namespace capsift::synth::mkv
