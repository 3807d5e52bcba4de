// A small Blu-ray disc folder built from the byte builders: two clips and
// the playlists that play them, written under a temporary directory.
//
//   BDMV/STREAM/00001.m2ts  PMT: 0x1200 eng, 0x1201 ger, 0x1202 spa, 0x1203 spa
//   BDMV/STREAM/00002.m2ts  PMT: 0x1200 eng, 0x1201 ger
//   BDMV/PLAYLIST/00000.mpls  00002 from 0 s to 4 s (too short to be the title)
//   BDMV/PLAYLIST/00001.mpls  the main title, 13 s:
//     item 0: 00001 from 2 s to 11 s, STN 0x1201 "fra", 0x1200 "jpn",
//             0x1203 with no language (0x1202 is not listed)
//     item 1: 00002 from 5 s to 9 s, STN 0x1200 "fra", 0x1201 "jpn" (the
//             other way round: streams follow their STN position)
//   BDMV/PLAYLIST/00004.mpls  the same as 00001 (equally long, higher number)
//   BDMV/PLAYLIST/00005.mpls  00001 as a two-angle item, 2 s to 11 s
//
// The display sets (clip times, 90 kHz ticks at 1 s = 90 000):
//   00001  0x1201 Epoch Start 1 s, Normal 3 s, clear 4 s, Epoch Start 10 s,
//                 Epoch Start 11 s (at OUT: not played)
//          0x1200 Epoch Start 2 s (at IN), clear 5 s
//          0x1202 Epoch Start 3 s
//   00002  0x1201 Epoch Start 1 s, clear 2 s, Epoch Start 6 s, Epoch Start
//                 9 s (at OUT)
//          0x1200 Epoch Start 4 s (before IN, still shown), Normal 6 s,
//                 clear 7 s
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "synth/mpls.hpp"
#include "synth/ts.hpp"

namespace capsift::test {

inline constexpr std::uint64_t kSecond = 90'000;

inline synth::Bytes fixture_clip_1() {
  synth::ts::StreamBuilder b({{0x1200, "eng"}, {0x1201, "ger"}, {0x1202, "spa"}, {0x1203, "spa"}});
  b.display_set(0x1201, 1 * kSecond)
      .display_set(0x1200, 2 * kSecond)
      .display_set(0x1201, 3 * kSecond, 8, 0x00)
      .display_set(0x1202, 3 * kSecond)
      .clearing_set(0x1201, 4 * kSecond)
      .clearing_set(0x1200, 5 * kSecond)
      .display_set(0x1201, 10 * kSecond)
      .display_set(0x1201, 11 * kSecond)
      .video(12 * kSecond);
  return b.bytes(true);
}

inline synth::Bytes fixture_clip_2() {
  synth::ts::StreamBuilder b({{0x1200, "eng"}, {0x1201, "ger"}});
  b.display_set(0x1201, 1 * kSecond)
      .clearing_set(0x1201, 2 * kSecond)
      .display_set(0x1200, 4 * kSecond)
      .display_set(0x1200, 6 * kSecond, 8, 0x00)
      .display_set(0x1201, 6 * kSecond)
      .clearing_set(0x1200, 7 * kSecond)
      .display_set(0x1201, 9 * kSecond)
      .video(10 * kSecond);
  return b.bytes(true);
}

// 45 kHz ticks of the playlist for whole seconds.
constexpr std::uint32_t ticks45(std::uint32_t seconds) {
  return seconds * 45'000;
}

inline std::vector<synth::mpls::Item> fixture_title_items(std::uint8_t angles = 1) {
  synth::mpls::Item first("00001", ticks45(2), ticks45(11),
                          {{0x1201, "fra"}, {0x1200, "jpn"}, {0x1203, std::string("\0\0\0", 3)}});
  first.angles = angles;
  const synth::mpls::Item second("00002", ticks45(5), ticks45(9),
                                 {{0x1200, "fra"}, {0x1201, "jpn"}});
  return {first, second};
}

// Writes the disc under `dir` and returns its root (the folder holding BDMV).
inline std::filesystem::path write_fixture_disc(const TempDir& dir) {
  namespace mpls = synth::mpls;
  dir.write("disc/BDMV/STREAM/00001.m2ts", fixture_clip_1());
  dir.write("disc/BDMV/STREAM/00002.m2ts", fixture_clip_2());
  const mpls::Item short_item("00002", 0, ticks45(4), {{0x1201, "eng"}});
  dir.write("disc/BDMV/PLAYLIST/00000.mpls", mpls::playlist({short_item}));
  const std::vector<mpls::Mark> chapters = {{1, 0, ticks45(2)}, {1, 1, ticks45(5)}};
  dir.write("disc/BDMV/PLAYLIST/00001.mpls", mpls::playlist(fixture_title_items(), chapters));
  dir.write("disc/BDMV/PLAYLIST/00004.mpls", mpls::playlist(fixture_title_items()));
  dir.write("disc/BDMV/PLAYLIST/00005.mpls",
            mpls::playlist({fixture_title_items(2).front()}, {}, "0300"));
  return dir.path() / "disc";
}

}  // namespace capsift::test
