/*
 * Tests container detection, both from leading bytes read through a buffered reader and from a
 * path. A case table pairs each input with an expected format or error. Successful probes must
 * leave the reader rewound to offset 0, so the caller can parse from the start. A playlist name is
 * recognised before any file is opened.
 */
#include "lib/detect.hpp"

#include <gtest/gtest.h>

#include "support/temp_file.hpp"
#include "synth/pgs.hpp"

namespace capsift::lib {
namespace {

using synth::Bytes;

// `count` packets of `size` bytes with the sync byte at `sync_at`.
Bytes packets(std::size_t size, std::size_t sync_at, std::size_t count = 8) {
  // Zero-filled packets with a 0x47 sync byte repeated at the same offset in each one.
  Bytes b(size * count, 0x00);
  for (std::size_t k = 0; k < count; ++k) b[k * size + sync_at] = 0x47;
  return b;
}

TEST(DetectFormat, FirstBytesDecide) {
  Bytes sup_with_g = synth::sup_display_set(0);
  // A sync byte inside the SUP header must not win: the SUP check decides first.
  sup_with_g[4] = 0x47;  // inside the first PTS
  // A lone 0x47 with no repeating packet pattern is not enough for a transport stream.
  Bytes g_without_packets(2000, 0x00);
  g_without_packets[0] = 0x47;
  struct Case {
    const char* name;
    Bytes file;
    Result<ContainerFormat> expected;
  };
  const Case cases[] = {
      {"sup", synth::sup_display_set(0), ContainerFormat::Sup},
      {"sup with 0x47 at byte 4", sup_with_g, ContainerFormat::Sup},
      {"ebml", Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x01}, ContainerFormat::Matroska},
      {"ts", packets(188, 0), ContainerFormat::TransportStream},
      {"m2ts", packets(192, 4), ContainerFormat::M2ts},
      {"G without packets", g_without_packets, fail(PgsError::unknown_format())},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, fail(PgsError::unknown_format())},
      {"four bytes", Bytes{0x50, 0x47, 0, 0},
       fail(IoError::unexpected_eof("failed to fill whole buffer"))},
  };
  for (const auto& c : cases) {
    auto reader = io::SeekBufReader::over_bytes(c.file);
    auto detected = detect(reader);
    // Wraps the format in a Result so errors and formats compare against the same expected values.
    const Result<ContainerFormat> format =
        detected ? Result<ContainerFormat>(detected->format) : fail(detected.error());
    EXPECT_EQ(format, c.expected) << c.name;
    if (c.expected) {
      // Detection reads at least five bytes but must hand the reader back at offset 0.
      EXPECT_EQ(reader.position(), 0u) << c.name;
      EXPECT_GE(reader.bytes_read(), 5u) << c.name;
    }
  }
}

TEST(DetectFormat, APlaylistPathIsClaimedBeforeAnyFileIsOpened) {
  // No such file: the title entry claims the name without opening it.
  Input input;
  // The MPLS name alone selects the playlist format, so the missing folder causes no error and
  // input stays empty.
  auto playlist =
      detect(std::filesystem::path("no-such-folder/00800.MPLS"), io::kSmallBuffer, input);
  ASSERT_TRUE(playlist);
  EXPECT_EQ(playlist->format, ContainerFormat::Playlist);
  EXPECT_FALSE(input.has_value());

  // A file is opened and probed; its reader is handed on at offset 0.
  const test::TempFile sup(synth::sup_display_set(0), ".sup");
  // The same input is reused; here it is filled with the opened reader.
  auto probed = detect(sup.path(), io::kSmallBuffer, input);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->format, ContainerFormat::Sup);
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->position(), 0u);
}

}  // namespace
}  // namespace capsift::lib
