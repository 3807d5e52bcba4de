// The BDN XML index of an image subtitle folder (the Scenarist BDN layout
// that Blu-ray authoring suites exchange):
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <BDN Version="0.93" xmlns:xsi="..." xsi:noNamespaceSchemaLocation="...">
//     <Description>
//       <Name Title="movie" Content=""/>
//       <Language Code="eng"/>
//       <Format VideoFormat="1080p" FrameRate="23.976" DropFrame="False"/>
//       <Events Type="Graphic" FirstEventInTC="00:00:01:00" LastEventOutTC="00:00:04:12"
//               NumberofEvents="2"/>
//     </Description>
//     <Events>
//       <Event InTC="00:00:01:00" OutTC="00:00:02:00" Forced="False">
//         <Graphic Width="640" Height="80" X="640" Y="900">movie_0001.png</Graphic>
//       </Event>
//       ...
//     </Events>
//   </BDN>
//
// Timecodes are frames at the FrameRate (timecode.hpp). Each Graphic names
// a PNG relative to the index, placed at X, Y on the video plane; an event
// carries one or two of them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "images/timecode.hpp"

namespace capsift::cli {

struct BdnGraphic {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::string file;  // relative to the index

  friend bool operator==(const BdnGraphic&, const BdnGraphic&) = default;
};

struct BdnEvent {
  std::uint64_t in_frame = 0;
  std::uint64_t out_frame = 0;
  bool forced = false;
  std::vector<BdnGraphic> graphics;

  friend bool operator==(const BdnEvent&, const BdnEvent&) = default;
};

struct BdnIndex {
  std::string title;
  std::string language = "und";
  std::string video_format = "1080p";  // "1080p", "1080i", "720p", "576i", "480i", ...
  FrameRate rate;
  std::vector<BdnEvent> events;

  friend bool operator==(const BdnIndex&, const BdnIndex&) = default;
};

// The video format named for a video height ("1080i" for 1080-line video
// at 25 or 29.97 Hz, which Blu-ray carries only interlaced).
std::string video_format_for(std::uint16_t video_height, const FrameRate& rate);

// The video plane of a VideoFormat ("1080p" 1920 x 1080, "720p" 1280 x 720,
// "576i" 720 x 576, "480i" 720 x 480; p and i alike); false for another.
bool video_size_of(std::string_view format, std::uint16_t& width, std::uint16_t& height);

// Whether a Graphic's file name names a file in the index's own folder or
// below it: relative, and no ".." that climbs out ("a/../b.png" is fine,
// "../b.png" and "/b.png" are not). Only the name is judged: a symbolic
// link in the folder may point anywhere, as disc backups link images.
bool names_file_in_folder(std::string_view file);

// The whole index as text.
std::string write_bdn_index(const BdnIndex& index);

// The index in `text`, or a message naming the line and what is wrong: not
// XML, no BDN root, an unknown VideoFormat or FrameRate, drop-frame
// timecodes, a bad timecode or number, an event without a Graphic or with
// more than two, an OutTC not after its InTC.
std::expected<BdnIndex, std::string> read_bdn_index(std::string_view text);

}  // namespace capsift::cli
