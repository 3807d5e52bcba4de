#include "lib/detect.hpp"

#include <gtest/gtest.h>

#include "synth/pgs.hpp"

namespace capsift::lib {
namespace {

using synth::Bytes;

// `count` packets of `size` bytes with the sync byte at `sync_at`.
Bytes packets(std::size_t size, std::size_t sync_at, std::size_t count = 8) {
  Bytes b(size * count, 0x00);
  for (std::size_t k = 0; k < count; ++k) b[k * size + sync_at] = 0x47;
  return b;
}

TEST(DetectFormat, FirstBytesDecide) {
  Bytes sup_with_g = synth::sup_display_set(0);
  sup_with_g[4] = 0x47;  // inside the first PTS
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
    EXPECT_EQ(detect_format(reader), c.expected) << c.name;
    if (c.expected) {
      EXPECT_EQ(reader.position(), 0u) << c.name;
      EXPECT_GE(reader.bytes_read(), 5u) << c.name;
    }
  }
}

}  // namespace
}  // namespace capsift::lib
