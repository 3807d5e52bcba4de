/*
 * Checks how a frame rate is chosen, from a composition code and video height or by its name, and
 * how that rate turns frame counts into HH:MM:SS:FF text and 90 kHz ticks. Each case is run both
 * ways, so formatting and parsing, and ticks and frames, must stay exact inverses.
 */
#include "images/timecode.hpp"

#include <gtest/gtest.h>

namespace capsift::cli {
namespace {

TEST(Timecode, RateFromCompositionAndVideoHeight) {
  struct Case {
    std::uint8_t code;
    std::uint16_t height;
    std::string_view rate;
  };
  // Only the high nibble selects the rate. A height of 576 gives 25 and 480 gives 29.97 whatever
  // the code says, and an unknown code falls back to 23.976.
  const Case cases[] =
      {
          {0x10, 1080, "23.976"}, {0x20, 1080, "24"},    {0x30, 1080, "25"},
          {0x40, 1080, "29.97"},  {0x60, 720, "50"},     {0x70, 720, "59.94"},
          {0x1F, 1080, "23.976"},                         // the low nibble is not part of the code
          {0x00, 1080, "23.976"}, {0x50, 720, "23.976"},  // unknown codes
          {0x10, 576, "25"},      {0x70, 576, "25"},     {0x10, 480, "29.97"},
      };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_rate_for(c.code, c.height).name, c.rate) << int(c.code) << " " << c.height;
    // Every name the code lookup returns must also be accepted by frame_rate_named, so the two
    // agree on spelling.
    const auto named = frame_rate_named(c.rate);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, c.rate);
  }
  EXPECT_FALSE(frame_rate_named("23.98"));
  EXPECT_FALSE(frame_rate_named(""));
}

TEST(Timecode, FormatsAndParsesFrames) {
  struct Case {
    std::string_view rate;
    std::uint64_t frame;
    std::string_view text;
  };
  // Frames count at the whole nominal rate, 30 for 29.97 and 60 for 59.94. Hours may pass two
  // digits: 8,640,000 frames at 24 give 100 hours.
  const Case cases[] = {
      {"23.976", 0, "00:00:00:00"},
      {"23.976", 23, "00:00:00:23"},
      {"23.976", 24, "00:00:01:00"},
      {"25", 25 * 3661 + 7, "01:01:01:07"},
      {"29.97", 30 * 59 + 29, "00:00:59:29"},
      {"59.94", 60 * 60 * 60, "01:00:00:00"},
      {"24", 24ull * 3600 * 100, "100:00:00:00"},
  };
  for (const Case& c : cases) {
    const FrameRate rate = *frame_rate_named(c.rate);
    EXPECT_EQ(format_timecode(c.frame, rate), c.text);
    EXPECT_EQ(parse_timecode(c.text, rate), c.frame) << c.text;
  }
}

TEST(Timecode, RefusesMalformedTimecodes) {
  const FrameRate rate = *frame_rate_named("24");
  // Minutes, seconds and frames take exactly two digits, minutes and seconds stay under 60, and
  // the frame field stays under the rate's 24. No spaces or extra fields are allowed.
  for (const std::string_view text :
       {"", "00:00:00", "0:00:00:00", "00:0:00:00", "00:00:00:0", "00:00:00:000", "00:60:00:00",
        "00:00:60:00", "00:00:00:24", "00:00:00:00 ", " 00:00:00:00", "00-00-00-00", "aa:00:00:00",
        "00:00:00:0a", "00:00:00:00:00", "1234567890:00:00:00"}) {
    EXPECT_FALSE(parse_timecode(text, rate)) << text;
  }
}

TEST(Timecode, TicksAndFramesRoundTrip) {
  for (const std::string_view name : {"23.976", "24", "25", "29.97", "50", "59.94"}) {
    const FrameRate rate = *frame_rate_named(name);
    for (std::uint64_t frame = 0; frame < 200'000; frame += 7) {
      EXPECT_EQ(ticks_to_frame(frame_to_ticks(frame, rate), rate), frame) << name;
    }
  }
  // 23.976 Hz: frame 24 is 1.001 s in; a time rounds to the nearest frame.
  const FrameRate film = *frame_rate_named("23.976");
  EXPECT_EQ(frame_to_ticks(24, film), 90'090u);
  // A 23.976 frame lasts 3753.75 ticks, so the midpoint after frame 24 lies 1876.875 ticks on:
  // 1876 rounds back to 24 and 1877 forward to 25.
  EXPECT_EQ(ticks_to_frame(90'090 + 1876, film), 24u);
  EXPECT_EQ(ticks_to_frame(90'090 + 1877, film), 25u);
  // Times far past any film (an --end of 10^15 ms is 9 * 10^16 ticks): no
  // product wraps around, so a later time never gives an earlier frame.
  const std::uint64_t late = 90'000'000'000'000'000;  // 10^12 s
  EXPECT_EQ(ticks_to_frame(late, *frame_rate_named("24")), 24'000'000'000'000u);
  EXPECT_EQ(frame_to_ticks(24'000'000'000'000, *frame_rate_named("24")), late);
  EXPECT_GT(ticks_to_frame(UINT64_MAX, *frame_rate_named("59.94")),
            ticks_to_frame(UINT64_MAX / 2, *frame_rate_named("59.94")));
}

}  // namespace
}  // namespace capsift::cli
