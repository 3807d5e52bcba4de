// Frame rates and SMPTE timecodes (HH:MM:SS:FF) of image subtitle indexes.
//
// A BDN index times its events in video frames, not in milliseconds. The
// rate comes from the stream: Blu-ray SD video is always interlaced PAL
// (576 lines, 25 Hz) or NTSC (480 lines, 29.97 Hz), whatever the
// composition says; for HD video the high nibble of the composition's
// frame-rate byte is the HDMV rate code (1 23.976, 2 24, 3 25, 4 29.97,
// 6 50, 7 59.94), and an unknown code is taken as 23.976 Hz, the rate of
// nearly every film on disc (and the code muxers write by default).
//
// Timecodes are non-drop-frame: frames are counted at the nominal whole
// rate (24 for 23.976 Hz), so "00:00:01:00" is frame 24, which a 23.976 Hz
// player shows 1.001 s in. A 90 kHz time is rounded to the nearest frame,
// and a frame converts back to the nearest 90 kHz tick, so converting a
// frame to ticks and back always gives the same frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace capsift::cli {

struct FrameRate {
  std::uint32_t numerator = 24000;  // frames per `denominator` seconds
  std::uint32_t denominator = 1001;
  std::uint32_t nominal = 24;  // frames per timecode second
  std::uint8_t code = 0x10;    // the composition's frame-rate byte
  std::string_view name = "23.976";

  friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

// The rate of a stream from its composition's frame-rate byte and video
// height, as described above.
FrameRate frame_rate_for(std::uint8_t composition_rate, std::uint16_t video_height);

// The rate a BDN FrameRate attribute names ("23.976", "24", "25", "29.97",
// "50", "59.94"); nothing for any other text.
std::optional<FrameRate> frame_rate_named(std::string_view name);

// The frame nearest to a 90 kHz time, and the tick nearest to a frame.
std::uint64_t ticks_to_frame(std::uint64_t ticks, const FrameRate& rate);
std::uint64_t frame_to_ticks(std::uint64_t frame, const FrameRate& rate);

// "HH:MM:SS:FF" for a frame number (hours grow past 99 when they must).
std::string format_timecode(std::uint64_t frame, const FrameRate& rate);

// The frame number of "HH:MM:SS:FF" (two or more digits for the hours, two
// for each other field, minutes and seconds below 60, frames below the
// nominal rate); nothing for any other text.
std::optional<std::uint64_t> parse_timecode(std::string_view text, const FrameRate& rate);

}  // namespace capsift::cli
