// The element IDs the Matroska reader interprets. IDs keep their
// length-marker bit, so they compare directly with the values that
// read_element_id returns (a Cluster reads as 0x1F43B675, a SimpleBlock as
// 0xA3). Every other element in a file is passed over by its size.
#pragma once

#include <cstdint>

namespace capsift::ebml::id {

// EBML header.
inline constexpr std::uint64_t kEbml = 0x1A45DFA3;
inline constexpr std::uint64_t kDocType = 0x4282;

// Segment and its top-level index.
inline constexpr std::uint64_t kSegment = 0x18538067;
inline constexpr std::uint64_t kSeekHead = 0x114D9B74;
inline constexpr std::uint64_t kSeek = 0x4DBB;
inline constexpr std::uint64_t kSeekId = 0x53AB;
inline constexpr std::uint64_t kSeekPosition = 0x53AC;

// Segment information.
inline constexpr std::uint64_t kInfo = 0x1549A966;
inline constexpr std::uint64_t kTimestampScale = 0x2AD7B1;
inline constexpr std::uint64_t kDuration = 0x4489;

// Tracks.
inline constexpr std::uint64_t kTracks = 0x1654AE6B;
inline constexpr std::uint64_t kTrackEntry = 0xAE;
inline constexpr std::uint64_t kTrackNumber = 0xD7;
inline constexpr std::uint64_t kTrackUid = 0x73C5;
inline constexpr std::uint64_t kTrackType = 0x83;
inline constexpr std::uint64_t kCodecId = 0x86;
inline constexpr std::uint64_t kFlagDefault = 0x88;
inline constexpr std::uint64_t kFlagForced = 0x55AA;
inline constexpr std::uint64_t kName = 0x536E;
inline constexpr std::uint64_t kLanguage = 0x22B59C;
inline constexpr std::uint64_t kLanguageBcp47 = 0x22B59D;
inline constexpr std::uint64_t kContentEncodings = 0x6D80;
inline constexpr std::uint64_t kContentEncoding = 0x6240;
inline constexpr std::uint64_t kContentCompression = 0x5034;
inline constexpr std::uint64_t kContentCompAlgo = 0x4254;
inline constexpr std::uint64_t kContentCompSettings = 0x4255;

// Tags.
inline constexpr std::uint64_t kTags = 0x1254C367;
inline constexpr std::uint64_t kTag = 0x7373;
inline constexpr std::uint64_t kTargets = 0x63C0;
inline constexpr std::uint64_t kTagTrackUid = 0x63C5;
inline constexpr std::uint64_t kSimpleTag = 0x67C8;
inline constexpr std::uint64_t kTagName = 0x45A3;
inline constexpr std::uint64_t kTagString = 0x4487;

// Cues.
inline constexpr std::uint64_t kCues = 0x1C53BB6B;
inline constexpr std::uint64_t kCuePoint = 0xBB;
inline constexpr std::uint64_t kCueTime = 0xB3;
inline constexpr std::uint64_t kCueTrackPositions = 0xB7;
inline constexpr std::uint64_t kCueTrack = 0xF7;
inline constexpr std::uint64_t kCueClusterPosition = 0xF1;
inline constexpr std::uint64_t kCueRelativePosition = 0xF0;

// Top-level elements that are read only as far as their headers.
inline constexpr std::uint64_t kChapters = 0x1043A770;
inline constexpr std::uint64_t kAttachments = 0x1941A469;
inline constexpr std::uint64_t kVoid = 0xEC;

// Clusters and blocks.
inline constexpr std::uint64_t kCluster = 0x1F43B675;
inline constexpr std::uint64_t kClusterTimestamp = 0xE7;
inline constexpr std::uint64_t kBlockGroup = 0xA0;
inline constexpr std::uint64_t kBlock = 0xA1;
inline constexpr std::uint64_t kSimpleBlock = 0xA3;

}  // namespace capsift::ebml::id
