// Extraction from files written by real muxers (mkvmerge, FFmpeg, and two
// rewrites of mkvmerge output), checked byte for byte against what
// mkvextract wrote for every track, through each reading path: cue mode,
// sequential cluster mode and parallel collection.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "capsift/extractor.hpp"
#include "mkv/metadata.hpp"
#include "mkv/parallel.hpp"
#include "mkv/stream.hpp"

namespace capsift::mkv {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kDir = std::string(CAPSIFT_TESTDATA) + "/mkv/";

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// mkvextract's output for the three streams (the same for every file).
const Bytes& expected(const std::string& stream) {
  static std::map<std::string, Bytes> cache;
  auto [it, fresh] = cache.try_emplace(stream);
  if (fresh) it->second = read_file(kDir + "expected/" + stream + ".mkvextract.sup");
  return it->second;
}

struct Fixture {
  const char* file;
  std::map<std::uint32_t, std::string> streams;  // track number -> stream
  bool cue_mode;                                 // cue index covering every track
};

const Fixture kFixtures[] = {
    {"c_no_cues.mkv", {{3, "eng_1080p"}, {4, "ger_720p"}}, false},
    {"d_blockgroups.mkv", {{3, "eng_1080p"}, {4, "ger_720p"}}, true},
    {"e_header_removal.mkv", {{3, "eng_1080p"}, {4, "ger_720p"}}, true},
    {"f_ffmpeg.mkv", {{3, "eng_1080p"}, {4, "ger_720p"}}, true},
    {"g_lang_legacy_only.mkv", {{3, "fre_576p"}, {4, "eng_1080p"}}, true},
    {"g_lang_pt-BR.mkv", {{3, "fre_576p"}}, true},
    {"h_no_cue_relative_position.mkv", {{3, "eng_1080p"}, {4, "ger_720p"}}, true},
    {"i_subtitles_only.mks", {{1, "eng_1080p"}, {2, "ger_720p"}}, true},
    {"j_doctype_webm.webm", {{1, "eng_1080p"}, {2, "ger_720p"}}, true},
};

using PerTrack = std::map<std::uint32_t, Bytes>;

void append_set(Bytes& out, const DisplaySet& set) {
  for (const PgsSegment& s : set.segments) s.append_to(out);
}

// Iterates a fresh Extractor with the strategy; also reports the mode the
// state chose.
PerTrack iterate(const std::string& path, MkvStrategy strategy) {
  ExtractOptions options;
  options.strategy = strategy;
  auto ex = Extractor::open(path, options);
  EXPECT_TRUE(ex) << ex.error().to_string();
  Extractor& narrowed = *ex;
  PerTrack out;
  for (auto& item : narrowed) {
    EXPECT_TRUE(item) << item.error().to_string();
    if (!item) break;
    append_set(out[item->track_id], item->display_set);
  }
  return out;
}

MkvMetadata metadata_of(const std::string& path) {
  auto reader = io::SeekBufReader::open(path);
  auto meta = prepare_mkv_metadata(*reader);
  EXPECT_TRUE(meta);
  return std::move(*meta);
}

class MuxedFiles : public ::testing::TestWithParam<Fixture> {};

TEST_P(MuxedFiles, EveryPathMatchesMkvextract) {
  const Fixture& fx = GetParam();
  const std::string path = kDir + fx.file;
  PerTrack want;
  for (const auto& [track, stream] : fx.streams) want[track] = expected(stream);

  EXPECT_EQ(iterate(path, MkvStrategy::Auto), want) << "cue mode";
  EXPECT_EQ(iterate(path, MkvStrategy::Sequential), want) << "cluster mode";

  // Which mode Auto chose.
  {
    auto reader = io::SeekBufReader::open(path);
    auto meta = prepare_mkv_metadata(*reader);
    ASSERT_TRUE(meta);
    MatroskaDemuxer state(std::move(*reader), std::move(*meta), {}, MkvStrategy::Auto);
    ASSERT_TRUE(state.next_display_set());
    EXPECT_EQ(state.mode() == MatroskaDemuxer::Mode::Cues, fx.cue_mode);
  }

  // The parallel path, forced with four workers; and as collect_by_track
  // takes it (or iterates, where it does not apply).
  const MkvMetadata meta = metadata_of(path);
  if (meta.cue_points) {
    for (const Storage storage : {Storage::Local, Storage::Remote}) {
      const std::string where = storage == Storage::Remote ? ", fetched ahead" : "";
      auto sets =
          extract_via_cues_parallel(*file_source(path), *meta.cue_points, meta.track_numbers,
                                    meta.compression, meta.timestamp_scale, 4, storage);
      ASSERT_TRUE(sets) << sets.error().to_string();
      PerTrack parallel;
      for (const auto& [track, list] : *sets) {
        for (const auto& set : list) append_set(parallel[static_cast<std::uint32_t>(track)], set);
      }
      EXPECT_EQ(parallel, want) << "parallel" << where;

      PerTrack streamed;
      auto r = stream_via_cues_parallel(
          *file_source(path), *meta.cue_points, meta.track_numbers, meta.compression,
          meta.timestamp_scale, 4, storage,
          [&](std::uint64_t track, const DisplaySetView& set) -> Result<void> {
            append_set(streamed[static_cast<std::uint32_t>(track)], set.to_owned());
            return {};
          });
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(streamed, want) << "parallel, streamed" << where;
    }
  }
  auto ex = Extractor::open(path);
  ASSERT_TRUE(ex);
  auto grouped = std::move(*ex).collect_by_track();
  ASSERT_TRUE(grouped);
  PerTrack collected;
  for (const auto& track : *grouped) {
    for (const auto& set : track.display_sets) append_set(collected[track.track.track_id], set);
    // The announced count, where the tags give one, is what was extracted.
    if (track.track.display_set_count) {
      EXPECT_EQ(*track.track.display_set_count, track.display_sets.size());
    }
  }
  EXPECT_EQ(collected, want) << "collect_by_track";
}

INSTANTIATE_TEST_SUITE_P(Mkv, MuxedFiles, ::testing::ValuesIn(kFixtures), [](const auto& info) {
  std::string name = info.param.file;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
}  // namespace capsift::mkv
