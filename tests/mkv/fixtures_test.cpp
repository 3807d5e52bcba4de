// The metadata pass on files written by real muxers (mkvmerge, FFmpeg),
// checked against what mkvinfo shows for them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "io/reader.hpp"
#include "mkv/header.hpp"
#include "mkv/metadata.hpp"

namespace capsift::mkv {
namespace {

struct ExpectedTrack {
  std::uint32_t id;
  std::optional<std::string> language;
  std::optional<std::string> name;
  std::optional<bool> is_default;
  std::optional<bool> is_forced;
  std::optional<std::uint64_t> display_sets;
  bool has_cues;
  std::optional<ContentCompAlgo> compression;
  std::size_t cue_entries;
};

struct Fixture {
  const char* file;
  const char* doc_type;
  double duration;
  std::vector<ExpectedTrack> tracks;
};

const auto kZlib = ContentCompAlgo::zlib();
const auto kStrip = ContentCompAlgo::header_stripping({0x16, 0x00});

// Tracks "English" (LanguageBCP47 "en" only) and "Deutsch" (Language "ger",
// then LanguageBCP47 "de"; FlagDefault 0, FlagForced 1) as mkvmerge writes
// them, with its NUMBER_OF_FRAMES tags and a cue entry for every block.
std::vector<ExpectedTrack> eng_ger(std::uint32_t first, bool cues,
                                   std::optional<ContentCompAlgo> compression) {
  return {
      {first, "en", "English", {}, {}, 34, cues, compression, cues ? 34u : 0u},
      {first + 1, "de", "Deutsch", false, true, 27, cues, compression, cues ? 27u : 0u},
  };
}

const std::vector<Fixture> kFixtures = {
    {"i_subtitles_only.mks", "matroska", 21772.0, eng_ger(1, true, kZlib)},
    {"j_doctype_webm.webm", "webm", 21772.0, eng_ger(1, true, kZlib)},
    {"c_no_cues.mkv", "matroska", 25024.0, eng_ger(3, false, kZlib)},
    {"e_header_removal.mkv", "matroska", 25024.0, eng_ger(3, true, kStrip)},
    // FFmpeg: Language "eng"/"ger" without LanguageBCP47, no compression, a
    // CRC-32 first in every top-level element, Tags before the Clusters and
    // no NUMBER_OF_FRAMES.
    {"f_ffmpeg.mkv",
     "matroska",
     25024.0,
     {{3, "en", "English", {}, {}, {}, true, {}, 34},
      {4, "de", "Deutsch", false, true, {}, true, {}, 27}}},
    {"g_lang_pt-BR.mkv",
     "matroska",
     25024.0,
     {{3, "pt-BR", "Portugu\xC3\xAAs (Brasil)", {}, {}, 22, true, kZlib, 22}}},
    // Bibliographic "fre" alone, and a track with no language element at all.
    {"g_lang_legacy_only.mkv",
     "matroska",
     25024.0,
     {{3,
       "fr",
       "Fran\xC3\xA7"
       "ais",
       {},
       {},
       22,
       true,
       kZlib,
       22},
      {4, {}, "English", {}, {}, 34, true, kZlib, 34}}},
};

std::filesystem::path fixture(const char* name) {
  return std::filesystem::path(CAPSIFT_TESTDATA) / "mkv" / name;
}

TEST(MkvFixtures, MetadataMatchesMkvinfo) {
  for (const Fixture& fx : kFixtures) {
    SCOPED_TRACE(fx.file);
    auto reader = io::SeekBufReader::open(fixture(fx.file));
    ASSERT_TRUE(reader);
    auto doc = parse_ebml_header(*reader);
    ASSERT_TRUE(doc);
    EXPECT_EQ(*doc, fx.doc_type);

    auto meta = prepare_mkv_metadata(*reader);
    ASSERT_TRUE(meta) << meta.error().to_string();
    EXPECT_EQ(meta->timestamp_scale, 1'000'000u);
    EXPECT_EQ(meta->duration, fx.duration);
    ASSERT_EQ(meta->tracks.size(), fx.tracks.size());

    std::map<std::uint64_t, std::size_t> cue_entries;
    if (meta->cue_points) {
      for (const PgsCuePoint& p : *meta->cue_points) {
        ++cue_entries[p.track_number];
        EXPECT_TRUE(p.relative_position.has_value());
      }
    }
    for (std::size_t i = 0; i < fx.tracks.size(); ++i) {
      const ExpectedTrack& want = fx.tracks[i];
      const MkvPgsTrack& track = meta->tracks[i];
      const PgsTrackInfo info = mkv_track_to_info(track, meta->frame_counts, meta->cue_points);
      SCOPED_TRACE(want.id);
      EXPECT_EQ(info.track_id, want.id);
      EXPECT_EQ(info.language, want.language);
      EXPECT_EQ(info.name, want.name);
      EXPECT_EQ(info.is_default, want.is_default);
      EXPECT_EQ(info.is_forced, want.is_forced);
      EXPECT_EQ(info.display_set_count, want.display_sets);
      EXPECT_EQ(info.has_cues, want.has_cues);
      EXPECT_EQ(info.container, ContainerFormat::Matroska);
      EXPECT_EQ(track.compression, want.compression);
      EXPECT_EQ(cue_entries[track.track_number], want.cue_entries);
    }
    EXPECT_EQ(meta->cue_points.has_value(), fx.tracks.front().has_cues);
  }
}

}  // namespace
}  // namespace capsift::mkv
