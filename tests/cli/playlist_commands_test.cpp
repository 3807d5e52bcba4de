// tracks, extract and stream on a Blu-ray disc folder and its playlists, run
// as a user would: exact output, exit status, and the times of the .sup
// files written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capsift/segment.hpp"
#include "support/disc_fixture.hpp"
#include "support/mask_times.hpp"
#include "support/run.hpp"
#include "support/temp_file.hpp"

namespace capsift::test {
namespace {

namespace fs = std::filesystem;

// (type, PTS) of every segment of a .sup file.
std::vector<std::pair<int, std::uint64_t>> segment_times(const fs::path& sup) {
  const auto file = read_file(sup);
  std::vector<std::pair<int, std::uint64_t>> out;
  // Segments sit back to back. parse returns the segment and its length in bytes, which advances
  // the offset. On a parse error the test fails and stops, so the list ends early instead of
  // looping.
  for (std::size_t at = 0; at < file.size();) {
    auto parsed = PgsSegment::parse(std::span(file).subspan(at));
    if (!parsed) {
      ADD_FAILURE() << sup << ": " << parsed.error().to_string();
      break;
    }
    at += parsed->second;
    out.emplace_back(static_cast<int>(parsed->first.segment_type), parsed->first.pts);
  }
  return out;
}

// The PCS times of a .sup file.
std::vector<std::uint64_t> pcs_times(const fs::path& sup) {
  std::vector<std::uint64_t> out;
  for (const auto& [type, pts] : segment_times(sup)) {
    // 0x16 is the PGS presentation composition segment type.
    if (type == 0x16) out.push_back(pts);
  }
  return out;
}

// The listing that the disc folder, its BDMV folder and 00004.mpls all produce, since each picks
// the same title. Tracks come in this order, not sorted by id.
const std::string kTitleTracks =
    "PGS tracks found:\n"
    "  Track 4609: language=fr, format=Playlist\n"
    "  Track 4608: language=ja, format=Playlist\n"
    "  Track 4611: language=es, format=Playlist\n";

TEST(PlaylistCommands, TracksOfAFolderAPlaylistAndAPlaylistNumber) {
  const TempDir dir;
  const fs::path disc = write_fixture_disc(dir);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // "--playlist 0" picks 00000.mpls, with one English track. With --count, a line goes under each
  // track; a track with no display sets shows no time range. substr keeps only the first track
  // line, so its count can follow it.
  const std::vector<Case> cases = {
      {{"tracks", disc.string()}, kTitleTracks},
      {{"tracks", (disc / "BDMV").string()}, kTitleTracks},
      {{"tracks", (disc / "BDMV/PLAYLIST/00004.mpls").string()}, kTitleTracks},
      {{"tracks", disc.string(), "--playlist", "0"},
       "PGS tracks found:\n  Track 4609: language=en, format=Playlist\n"},
      {{"tracks", disc.string(), "--count"},
       kTitleTracks.substr(0, kTitleTracks.find("  Track 4608")) +
           "    8 display sets, 0 forced, 0:00:00.000 to 0:00:11.000\n"
           "  Track 4608: language=ja, format=Playlist\n"
           "    4 display sets, 0 forced, 0:00:00.000 to 0:00:13.000\n"
           "  Track 4611: language=es, format=Playlist\n"
           "    0 display sets, 0 forced\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult r = run_capsift(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(PlaylistCommands, APlaylistNamedFromInsideTheDiscFindsItsClips) {
  const TempDir dir;
  const fs::path disc = write_fixture_disc(dir);
  // The relative playlist path is given from two working folders, and both must reach the clips
  // and list the same tracks.
  for (const auto& [cwd, input] : {std::pair{disc / "BDMV", "PLAYLIST/00001.mpls"},
                                   std::pair{disc, "BDMV/PLAYLIST/00001.mpls"}}) {
    SCOPED_TRACE(input);
    const RunResult r = run_capsift({"tracks", input}, "", cwd.string());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kTitleTracks);
    EXPECT_EQ(r.status, 0);
  }
  // The STREAM folder has no BDMV/PLAYLIST beside it, so the listing fails with one error line,
  // nothing on standard output and status 1.
  const RunResult none = run_capsift({"tracks", "--playlists", (disc / "BDMV/STREAM").string()});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "Error: invalid TS: playlist: no BDMV/PLAYLIST folder for " +
                          (disc / "BDMV/STREAM").string() + "\n");
  EXPECT_EQ(none.status, 1);
}

TEST(PlaylistCommands, TracksPlaylistsListsEveryPlaylist) {
  const TempDir dir;
  const fs::path disc = write_fixture_disc(dir);
  // Each playlist line gives duration, clips joined by "+", PG languages, and "multi-angle" where
  // it applies.
  const RunResult text = run_capsift({"tracks", disc.string(), "--playlists"});
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out,
            "Playlists found:\n"
            "  00000.mpls: 0:00:04.000, clips 00002, PG en\n"
            "  00001.mpls: 0:00:13.000, clips 00001+00002, PG fr ja unknown\n"
            "  00004.mpls: 0:00:13.000, clips 00001+00002, PG fr ja unknown\n"
            "  00005.mpls: 0:00:09.000, clips 00001, PG fr ja unknown, multi-angle\n");
  EXPECT_EQ(text.status, 0);

  // --playlists is accepted before the input as well as after it.
  const RunResult json = run_capsift({"tracks", "--json", "--playlists", disc.string()});
  EXPECT_EQ(json.err, "");
  // Shared by 00001 and 00004. A PG stream without a language is null in JSON where the text shows
  // "unknown".
  const std::string title = R"("clips":["00001","00002"],"pg_languages":["fr","ja",null])";
  EXPECT_EQ(json.out,
            R"({"schema":1,"files":[{"path":")" + disc.string() + R"(","playlists":[)" +
                R"({"number":0,"file":"00000.mpls","duration_ms":4000.0000,"clips":["00002"],)" +
                R"("pg_languages":["en"],"multi_angle":false},)" +
                R"({"number":1,"file":"00001.mpls","duration_ms":13000.0000,)" + title +
                R"(,"multi_angle":false},)" +
                R"({"number":4,"file":"00004.mpls","duration_ms":13000.0000,)" + title +
                R"(,"multi_angle":false},)" +
                R"({"number":5,"file":"00005.mpls","duration_ms":9000.0000,"clips":["00001"],)" +
                R"("pg_languages":["fr","ja",null],"multi_angle":true}],"error":null}]})" + "\n");
  EXPECT_EQ(json.status, 0);
}

TEST(PlaylistCommands, ExtractWritesTheTitleOnItsTimeline) {
  const TempDir dir;
  const fs::path disc = write_fixture_disc(dir);
  const fs::path out = dir.path() / "title.sup";
  const RunResult r = run_capsift({"extract", disc.string(), "-t", "4609", "-o", out.string()});
  EXPECT_EQ(r.err, "");
  // 31 segments: five in each display set that shows something, two in
  // each that clears.
  EXPECT_EQ(mask_times(r.out), "Extracting PGS track 4609 from: " + disc.string() +
                                   "\nFound 8 display sets (31 segments) in Ts\nWritten to: " +
                                   out.string() + " (656 bytes) in Ts total\n");
  EXPECT_EQ(r.status, 0);
  // Item 0 (00001 from 2 s): the entry at 1 s moved to 0 s, 3 s, 4 s, 10 s
  // and the clearing added at the item's end (9 s); item 1 (00002 from 5 s,
  // the stream at the same STN position): the entry at 4 s moved to 9 s,
  // 6 s and 7 s.
  const std::vector<std::uint64_t> want = {0,           kSecond,     2 * kSecond,  8 * kSecond,
                                           9 * kSecond, 9 * kSecond, 10 * kSecond, 11 * kSecond};
  // Two PCS fall at 9 s: the clearing added at the end of item 0 and the entry of item 1 moved
  // from 4 s.
  EXPECT_EQ(pcs_times(out), want);

  // A range on the playlist's timeline, from inside the second item.
  const fs::path part = dir.path() / "part.sup";
  const RunResult ranged =
      run_capsift({"extract", disc.string(), "-t", "4608", "--start", "9.5", "-o", part.string()});
  EXPECT_EQ(ranged.err, "");
  EXPECT_EQ(ranged.status, 0);
  const std::vector<std::uint64_t> tail = {10 * kSecond, 13 * kSecond};
  EXPECT_EQ(pcs_times(part), tail);
}

TEST(PlaylistCommands, MultiAngleItemsReadAngleOneWithANote) {
  const TempDir dir;
  const fs::path disc = write_fixture_disc(dir);
  const fs::path out = dir.path() / "angle.sup";
  const RunResult r =
      run_capsift({"extract", disc.string(), "--playlist", "5", "-t", "4609", "-o", out.string()});
  // The note goes to standard error, and the run still succeeds.
  EXPECT_EQ(r.err, "Note: playlist 00005.mpls has multi-angle PlayItems; angle 1 is read\n");
  EXPECT_EQ(r.status, 0);
  // 00005.mpls is 9 s of clip 00001 only, so the times are the title's first five.
  const std::vector<std::uint64_t> want = {0, kSecond, 2 * kSecond, 8 * kSecond, 9 * kSecond};
  EXPECT_EQ(pcs_times(out), want);
}

// One damaged-disc case. damage alters the fixture and returns the path to run on; extra holds
// added arguments. Each "@" in err stands for the disc path.
struct Broken {
  std::string name;
  std::function<fs::path(const TempDir&, const fs::path&)> damage;  // returns the input
  std::vector<std::string> extra;
  std::string err;
};

TEST(PlaylistCommands, BrokenDiscsFailWithOneClearLine) {
  const std::vector<Broken> cases = {
      {"missing clip",
       [](const TempDir&, const fs::path& disc) {
         fs::remove(disc / "BDMV/STREAM/00002.m2ts");
         return disc;
       },
       {},
       "Error: invalid TS: playlist: clip 00002 of PlayItem 1 not found (@/BDMV/STREAM/"
       "00002.m2ts)\n"},
      {"a clip that is no transport stream",
       [](const TempDir& dir, const fs::path& disc) {
         // 4096 identical filler bytes, which no container format accepts.
         dir.write("disc/BDMV/STREAM/00001.m2ts", std::vector<std::uint8_t>(4096, 0x11));
         return disc;
       },
       {},
       "Error: invalid TS: playlist: clip 00001: unknown container format\n"},
      {"truncated playlist",
       [](const TempDir& dir, const fs::path& disc) {
         auto bytes = read_file(disc / "BDMV/PLAYLIST/00001.mpls");
         // Cut to 100 bytes, so the PlayList section runs past the end of the file.
         bytes.resize(100);
         dir.write("disc/BDMV/PLAYLIST/00001.mpls", bytes);
         return disc / "BDMV/PLAYLIST/00001.mpls";
       },
       {},
       "Error: invalid TS: playlist: 00001.mpls: PlayList runs past the end of the file\n"},
      {"a clip name outside the disc's numbering",
       [](const TempDir& dir, const fs::path& disc) {
         std::vector<synth::mpls::Item> items = fixture_title_items();
         // The clip name is checked as five digits, so "../.." is rejected with the PlayItem's
         // number.
         items[1].clip = "../..";
         dir.write("disc/BDMV/PLAYLIST/00001.mpls", synth::mpls::playlist(items));
         return disc / "BDMV/PLAYLIST/00001.mpls";
       },
       {},
       "Error: invalid TS: playlist: 00001.mpls: PlayItem 1: clip name \"../..\" is not five "
       "digits\n"},
      {"no playlist of 10 s",
       [](const TempDir&, const fs::path& disc) {
         // Removes every playlist of 10 s or more, leaving only 00000.mpls at 4 s, so no title can
         // be chosen automatically.
         for (const char* n : {"00001", "00004", "00005"}) {
           fs::remove(disc / "BDMV/PLAYLIST" / (std::string(n) + ".mpls"));
         }
         return disc;
       },
       {},
       "Error: invalid TS: playlist: no playlist of 10 s or more in @/BDMV\n"},
      {"no such playlist number",
       [](const TempDir&, const fs::path& disc) { return disc; },
       {"--playlist", "7"},
       "Error: invalid TS: playlist: no playlist 00007.mpls in @/BDMV/PLAYLIST\n"},
      {"a folder without a disc is no playlist",
       [](const TempDir&, const fs::path& disc) { return disc / "BDMV/STREAM"; },
       {},
       "Error: I/O error: Is a directory (os error 21)\n"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const fs::path disc = write_fixture_disc(dir);
    const fs::path input = c.damage(dir, disc);
    std::string err = c.err;
    // Replaces every "@", since a message may hold more than one.
    for (std::size_t at; (at = err.find('@')) != std::string::npos;) err.replace(at, 1, disc);
    // All three commands must fail with the same line and status 1. extract needs -o, and its
    // output file must not be left behind.
    for (const char* command : {"tracks", "extract", "stream"}) {
      std::vector<std::string> args = {command, input.string()};
      if (std::string(command) == "extract") {
        args.insert(args.end(), {"-o", (dir.path() / "out.sup").string()});
      }
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      const RunResult r = run_capsift(args);
      EXPECT_EQ(r.err, err) << command;
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_FALSE(fs::exists(dir.path() / "out.sup")) << command;
    }
  }
}

// The values are checked before the input is opened: "disc" does not exist, yet the error is about
// --playlist. Accepted values are 0 to 99999, matching five-digit playlist names.
TEST(PlaylistCommands, PlaylistValuesAreChecked) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"extract", "disc", "-o", "x.sup", "--playlist"}, "Missing value for --playlist\n"},
      {{"stream", "disc", "--playlist", "-1"},
       "Invalid value for --playlist: -1 (use 0 to 99999)\n"},
      {{"bench", "disc", "--playlist", "100000"},
       "Invalid value for --playlist: 100000 (use 0 to 99999)\n"},
      {{"tracks", "disc", "--playlist", "x1"},
       "Invalid value for --playlist: x1 (use 0 to 99999)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = run_capsift(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
}  // namespace capsift::test
