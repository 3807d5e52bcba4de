/*
 * Exercises the clip-information reader: bounds-checked big-endian reads, finding the .clpi that
 * belongs to a .m2ts, the SequenceInfo presentation times, the per-PID languages of the
 * ProgramInfo and the fallback that fills track languages from them. Path-based tests write
 * synthesized bytes into a TempDir under BDMV/CLIPINF and ask about the matching
 * BDMV/STREAM/00001.m2ts, so resolution and parsing are tested together. Languages pass through
 * normalize_for_test, which turns "eng" into "en" and "ger" into "de" in the expected maps. The
 * last test checks the byte-level parsers directly, which the path-based functions rely on.
 */
#include "m2ts/clpi.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/language.hpp"
#include "support/temp_dir.hpp"
#include "synth/clpi.hpp"
#include "synth/ts.hpp"

namespace capsift::m2ts {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using namespace synth::ts;
using namespace synth::clpi;
using test::normalize_for_test;

using Languages = std::map<std::uint16_t, std::string>;

// Times 513 225 and 1 637 492, one program sequence of four streams; only 0x1200 and 0x1201 are
// expected to yield languages, the 0x1100 entry with type 0x81 never does.
Bytes typical_clpi() {
  return clpi_file(
      sequence_info(513225, 1637492),
      program_info({program_sequence(
          {stream_entry(0x1011, {0x1B, 0x61}), stream_entry(0x1100, graphics("eng", 0x81)),
           stream_entry(0x1200, graphics("eng")), stream_entry(0x1201, graphics("ger"))})}));
}

// A read needs offset + 4 <= size: offset 1 reads bytes 1..4 of the five, offset 2 would need a
// sixth byte; the max - 1 offset checks that offset + 4 is not allowed to wrap around.
TEST(ReadU32Be, BoundsChecked) {
  const Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05};
  EXPECT_EQ(read_u32_be(b, 0), 0x01020304u);
  EXPECT_EQ(read_u32_be(b, 1), 0x02030405u);
  EXPECT_EQ(read_u32_be(b, 2), std::nullopt);
  EXPECT_EQ(read_u32_be(b, 5), std::nullopt);
  EXPECT_EQ(read_u32_be(b, std::numeric_limits<std::size_t>::max() - 1), std::nullopt);
  EXPECT_EQ(read_u32_be({}, 0), std::nullopt);
}

// The .m2ts must sit in a directory named exactly STREAM in any case; CLIPINF is tried before
// clipinf, the stem keeps its case and the extension must be lower-case .clpi.
TEST(ResolveClpiPath, DirectorySpellings) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    const char* ts;
    const char* expected;  // nullptr: nothing
  };
  const Case cases[] = {
      {"upper case",
       {"BDMV/CLIPINF/00001.clpi"},
       "BDMV/STREAM/00001.m2ts",
       "BDMV/CLIPINF/00001.clpi"},
      {"stream in lower case",
       {"BDMV/CLIPINF/00001.clpi"},
       "BDMV/stream/00001.m2ts",
       "BDMV/CLIPINF/00001.clpi"},
      {"stream mixed case",
       {"BDMV/CLIPINF/00001.clpi"},
       "BDMV/Stream/00001.m2ts",
       "BDMV/CLIPINF/00001.clpi"},
      {"STREAMS is not STREAM", {"BDMV/CLIPINF/00001.clpi"}, "BDMV/STREAMS/00001.m2ts", nullptr},
      {"not in a stream directory", {"BDMV/CLIPINF/00001.clpi"}, "BDMV/00001.m2ts", nullptr},
      {"upper case wins",
       {"BDMV/CLIPINF/00001.clpi", "BDMV/clipinf/00001.clpi"},
       "BDMV/STREAM/00001.m2ts",
       "BDMV/CLIPINF/00001.clpi"},
      {"lower-case clipinf",
       {"BDMV/clipinf/00001.clpi"},
       "BDMV/STREAM/00001.m2ts",
       "BDMV/clipinf/00001.clpi"},
      {"stem keeps its case",
       {"BDMV/CLIPINF/Clip.clpi"},
       "BDMV/STREAM/Clip.M2TS",
       "BDMV/CLIPINF/Clip.clpi"},
      {"stem case differs", {"BDMV/CLIPINF/clip.clpi"}, "BDMV/STREAM/Clip.m2ts", nullptr},
      {"extension is lower case", {"BDMV/CLIPINF/00001.CLPI"}, "BDMV/STREAM/00001.m2ts", nullptr},
      {"no file", {}, "BDMV/STREAM/00001.m2ts", nullptr},
  };
  // A fresh TempDir per case keeps files of one case from satisfying another; one byte of content
  // is enough because only the path is resolved.
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* f : c.files) dir.write(f, Bytes{1});
    const auto got = resolve_clpi_path(dir.path() / c.ts);
    if (c.expected) {
      EXPECT_EQ(got, dir.path() / c.expected) << c.name;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.name;
    }
  }
}

// A relative input gives a relative result; the current directory is restored before checking so
// later tests run where they started.
TEST(ResolveClpiPath, RelativePathUsesTheCurrentDirectory) {
  TempDir dir;
  dir.write("CLIPINF/00001.clpi", Bytes{1});
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const auto got = resolve_clpi_path("STREAM/00001.m2ts");
  fs::current_path(previous);
  EXPECT_EQ(got, fs::path("CLIPINF/00001.clpi"));
}

// The TempDir is removed on return, after the times have already been read into the optional.
std::optional<ClipTimes> times_of(const Bytes& clpi) {
  TempDir dir;
  dir.write("BDMV/CLIPINF/00001.clpi", clpi);
  return clpi_presentation_times(dir.path() / "BDMV/STREAM/00001.m2ts");
}

// Doubling 0xFFFFFFFF gives 0x1FFFFFFFE, a 33-bit value, so the times must be held in 64 bits.
TEST(ClpiPresentationTimes, ConvertedTo90kHz) {
  // Stored in 45 kHz units: 513 225 and 1 637 492.
  EXPECT_EQ(times_of(typical_clpi()), (ClipTimes{1026450, 3274984}));
  // The full 32-bit range doubles without overflow.
  EXPECT_EQ(times_of(clpi_file(sequence_info(0xFFFFFFFF, 0xFFFFFFFF), {})),
            (ClipTimes{0x1FFFFFFFEull, 0x1FFFFFFFEull}));
}

TEST(ClpiPresentationTimes, UnusableFilesGiveNothing) {
  const Bytes good = typical_clpi();
  // Copy of the good file with one byte replaced.
  const auto patched = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  // Writes s big-endian into bytes 8..11, the SequenceInfo start address.
  const auto with_s = [&](std::uint32_t s) {
    Bytes b = good;
    b[8] = static_cast<std::uint8_t>(s >> 24);
    b[9] = static_cast<std::uint8_t>(s >> 16);
    b[10] = static_cast<std::uint8_t>(s >> 8);
    b[11] = static_cast<std::uint8_t>(s);
    return b;
  };
  // Only the size differs from a good file, so the rejection comes from the size limit and not
  // from content.
  Bytes oversized = good;
  oversized.resize(kMaxClpiFileSize + 1, 0);
  struct Case {
    const char* name;
    Bytes file;
  };
  // Bytes 45 and 50 hold the ATC and STC sequence counts in typical_clpi's SequenceInfo; size - 25
  // leaves 25 bytes, one short of the 26 needed; 0xFFFFFFF0 + 26 would wrap a 32-bit sum.
  const Case cases[] = {
      {"no ATC sequence", patched(40 + 5, 0)},
      {"no STC sequence", patched(40 + 10, 0)},
      {"wrong magic", patched(0, 'X')},
      {"39 bytes", Bytes(good.begin(), good.begin() + 39)},
      {"SequenceInfo address 0", with_s(0)},
      {"SequenceInfo past the end", with_s(static_cast<std::uint32_t>(good.size()))},
      {"SequenceInfo cut short", with_s(static_cast<std::uint32_t>(good.size() - 25))},
      {"SequenceInfo address near 2^32", with_s(0xFFFFFFF0)},
      {"larger than the limit", oversized},
  };
  for (const Case& c : cases) EXPECT_EQ(times_of(c.file), std::nullopt) << c.name;

  // A file of exactly the limit is read.
  Bytes largest = good;
  // Trailing zeros change nothing the addresses point at, so the times must match the unpadded
  // file.
  largest.resize(kMaxClpiFileSize, 0);
  EXPECT_EQ(times_of(largest), times_of(good));
  // Exactly 26 bytes of SequenceInfo at the end of the file is enough.
  EXPECT_TRUE(times_of(clpi_file(sequence_info(1, 2), {})).has_value());
  // No clip information at all, or a directory where the file should be.
  TempDir dir;
  EXPECT_EQ(clpi_presentation_times(dir.path() / "BDMV/STREAM/00001.m2ts"), std::nullopt);
  // The name exists but is a directory, so it cannot be read as a file and gives no times.
  fs::create_directories(dir.path() / "BDMV/CLIPINF/00001.clpi");
  EXPECT_EQ(clpi_presentation_times(dir.path() / "BDMV/STREAM/00001.m2ts"), std::nullopt);
}

// Offset 5 is where program_info() puts the sequence count; the packed layout puts it at 4.
std::optional<Languages> parse(const Bytes& info, std::size_t count_offset = 5) {
  return parse_program_info_sequences(info, count_offset, &normalize_for_test);
}

TEST(ParseProgramInfoSequences, LanguagesByPid) {
  const Bytes pgs_eng = stream_entry(0x1200, graphics("eng"));
  struct Case {
    const char* name;
    Bytes info;
    std::optional<Languages> languages;
  };
  // 100 sequences with one German entry each are accepted; the 101st, added below, makes the whole
  // parse fail.
  std::vector<Bytes> hundred;
  Languages hundred_languages;
  for (std::uint16_t k = 0; k < 100; ++k) {
    hundred.push_back(program_sequence({stream_entry(0x1200 + k, graphics("ger"))}));
    hundred_languages[0x1200 + k] = "de";
  }
  // Dropping the last byte cuts the 0x1201 entry, and the 0x1200 language already read is
  // discarded with it.
  Bytes truncated =
      program_info({program_sequence({pgs_eng, stream_entry(0x1201, graphics("ger"))})});
  truncated.pop_back();
  // An entry too short for a language fails the parse while an empty one is skipped; und, NUL
  // codes and invalid UTF-8 leave the PID open for a later entry; the first real language of a PID
  // is kept.
  const Case cases[] = {
      {"graphics only",
       program_info({program_sequence({stream_entry(0x1011, {0x1B, 0x61}),
                                       stream_entry(0x1100, graphics("eng", 0x81)), pgs_eng,
                                       stream_entry(0x1201, graphics("ger"))})}),
       Languages{{0x1200, "en"}, {0x1201, "de"}}},
      {"interactive graphics", program_info({program_sequence({stream_entry(0x1400, graphics("fre", 0x91))})}),
       Languages{{0x1400, "fr"}}},
      {"coding info of 3 bytes", program_info({program_sequence({stream_entry(0x1200, {0x90, 'e', 'n'})})}),
       std::nullopt},
      {"empty entry, then a language",
       program_info({program_sequence({stream_entry(0x1011, {}), pgs_eng})}),
       Languages{{0x1200, "en"}}},
      {"und and NULs skipped for a later entry",
       program_info({program_sequence({stream_entry(0x1200, graphics("und")),
                                       stream_entry(0x1200, graphics(std::string_view("\0\0\0", 3))),
                                       stream_entry(0x1200, graphics("fre"))})}),
       Languages{{0x1200, "fr"}}},
      {"first language of a PID wins",
       program_info({program_sequence({pgs_eng, stream_entry(0x1200, graphics("ger"))})}),
       Languages{{0x1200, "en"}}},
      {"trailing NUL dropped", program_info({program_sequence({stream_entry(0x1200, graphics(std::string_view("sv\0", 3)))})}),
       Languages{{0x1200, "~sv"}}},
      {"invalid UTF-8 skipped",
       program_info({program_sequence({stream_entry(0x1200, {0x90, 0xC3, 0x28, 'a'}), stream_entry(0x1201, graphics("ger"))})}),
       Languages{{0x1201, "de"}}},
      {"groups skipped between sequences",
       program_info({program_sequence({pgs_eng}, {group(0), group(9)}),
                     program_sequence({stream_entry(0x1201, graphics("ger"))})}),
       Languages{{0x1200, "en"}, {0x1201, "de"}}},
      {"missing group ends the skipping", [&] {
         // One group is written, so a count of three runs out of data; skipping stops there and
         // the languages already read survive.
         Bytes b = program_info({program_sequence({pgs_eng}, {group(2)})});
         b[4 + 2 + 7] = 3;  // claim three groups
         return b;
       }(),
       Languages{{0x1200, "en"}}},
      {"100 sequences", program_info(hundred), hundred_languages},
      {"101 sequences", [&] {
         // Each sequence is well formed; only the count of 101 makes the parse fail.
         std::vector<Bytes> more = hundred;
         more.push_back(program_sequence({pgs_eng}));
         return program_info(more);
       }(),
       std::nullopt},
      {"no sequences", program_info({}), std::nullopt},
      {"truncated entry discards earlier ones", truncated, std::nullopt},
      {"truncated sequence header", [&] {
         Bytes b = program_info({program_sequence({pgs_eng})});
         b[5] = 2;  // a second sequence that is not there
         return b;
       }(),
       std::nullopt},
      {"count past the data", Bytes{0, 0, 0, 0}, std::nullopt},
  };
  // The whole map or nullopt is compared, so a stray extra PID also fails the case.
  for (const Case& c : cases) EXPECT_EQ(parse(c.info), c.languages) << c.name;

  // Without the reserved byte the count sits at offset 4.
  const Bytes packed = program_info({program_sequence({pgs_eng})}, false);
  EXPECT_EQ(parse(packed, 4), (Languages{{0x1200, "en"}}));
}

// Writes the clip information beside the stream path the fallback is given; the tracks are moved
// in and returned.
std::vector<M2tsPgsTrack> fallback(const Bytes& clpi, std::vector<M2tsPgsTrack> tracks) {
  TempDir dir;
  dir.write("BDMV/CLIPINF/00001.clpi", clpi);
  return apply_clpi_fallback(std::move(tracks), dir.path() / "BDMV/STREAM/00001.m2ts",
                             &normalize_for_test);
}

// 0x1200 keeps "fr" although the clip information says English; 0x1300 has no clip entry and stays
// without a language.
TEST(ApplyClpiFallback, FillsOnlyMissingLanguages) {
  const std::vector<M2tsPgsTrack> tracks = {
      {0x1200, "fr"}, {0x1201, std::nullopt}, {0x1300, std::nullopt}};
  const std::vector<M2tsPgsTrack> filled = {{0x1200, "fr"}, {0x1201, "de"}, {0x1300, std::nullopt}};
  EXPECT_EQ(fallback(typical_clpi(), tracks), filled);

  // A writer without the reserved byte: the count at offset 5 reads as 0
  // (the first byte of the sequence), and the retry at offset 4 succeeds.
  const Bytes packed = clpi_file(
      sequence_info(1, 2), program_info({program_sequence({stream_entry(0x1200, graphics("eng")),
                                                           stream_entry(0x1201, graphics("ger"))})},
                                        false));
  EXPECT_EQ(fallback(packed, tracks), filled);

  // Without a path, or with no .clpi on disk, the tracks come back unchanged.
  EXPECT_EQ(apply_clpi_fallback(tracks, std::nullopt, &normalize_for_test), tracks);
  TempDir empty;
  EXPECT_EQ(
      apply_clpi_fallback(tracks, empty.path() / "BDMV/STREAM/00001.m2ts", &normalize_for_test),
      tracks);
}

// A bad ProgramInfo address leaves the tracks as they are instead of reporting an error.
TEST(ApplyClpiFallback, BadProgramInfoAddressLeavesTracksAlone) {
  const std::vector<M2tsPgsTrack> tracks = {{0x1201, std::nullopt}};
  const Bytes good = typical_clpi();
  // Writes p big-endian into bytes 12..15, the ProgramInfo start address.
  const auto with_p = [&](std::uint32_t p) {
    Bytes b = good;
    b[12] = static_cast<std::uint8_t>(p >> 24);
    b[13] = static_cast<std::uint8_t>(p >> 16);
    b[14] = static_cast<std::uint8_t>(p >> 8);
    b[15] = static_cast<std::uint8_t>(p);
    return b;
  };
  const auto size = static_cast<std::uint32_t>(good.size());
  // Zero, exactly the end, five bytes before the end and the largest value whose offset arithmetic
  // would wrap.
  for (std::uint32_t p : {0u, size, size - 5, 0xFFFFFFFFu}) {
    EXPECT_EQ(fallback(with_p(p), tracks), tracks) << p;
  }
  Bytes wrong_magic = good;
  // A change in the last magic byte, not only the first, rejects the file.
  wrong_magic[3] = 'X';
  EXPECT_EQ(fallback(wrong_magic, tracks), tracks);
}

// The in-memory readings that the path-based functions are built on.
TEST(ParseClipInfo, FromBytes) {
  const Bytes good = typical_clpi();
  EXPECT_EQ(parse_clip_times(good), (ClipTimes{1026450, 3274984}));
  EXPECT_EQ(parse_clip_languages(good, &normalize_for_test),
            (Languages{{0x1200, "en"}, {0x1201, "de"}}));
  Bytes wrong_magic = good;
  wrong_magic[0] = 'X';
  const Bytes header_only(good.begin(), good.begin() + 39);
  // Header-only and empty buffers give nothing for both readings, as does a wrong magic.
  for (const Bytes& b : {wrong_magic, header_only, Bytes{}}) {
    EXPECT_EQ(parse_clip_times(b), std::nullopt);
    EXPECT_EQ(parse_clip_languages(b, &normalize_for_test), std::nullopt);
  }
}

}  // namespace
}  // namespace capsift::m2ts
