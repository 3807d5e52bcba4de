// Transport-stream extraction through the Extractor on the files written by
// a real muxer (testdata/ts/README.md): tracks and languages, display sets
// against FFmpeg's copy of every subtitle stream, times relative to the
// clip's start, and the same files damaged on purpose.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "capsift/capsift.hpp"
#include "support/temp_dir.hpp"

namespace capsift {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kData = CAPSIFT_TESTDATA;
const fs::path kClip = kData / "bdmv/BDMV/STREAM/00001.m2ts";
const fs::path kEngGerM2ts = kData / "ts/eng_ger.m2ts";

Bytes slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// FFmpeg's copy of one subtitle stream (the same bytes for every sample
// that carries it), grouped into display sets.
std::vector<DisplaySet> expected_sets(std::uint16_t pid) {
  const char* names[] = {"00001.m2ts.pid0x1200.sup", "00001.m2ts.pid0x1201.sup",
                         "00001.m2ts.pid0x1202.sup"};
  const Bytes file = slurp(kData / "ts/expected" / names[pid - 0x1200]);
  std::vector<DisplaySet> sets;
  DisplaySetAssembler assembler;
  for (std::size_t at = 0; at < file.size();) {
    auto parsed = PgsSegment::parse(std::span(file).subspan(at));
    if (!parsed) {
      ADD_FAILURE() << parsed.error().to_string();
      break;
    }
    at += parsed->second;
    if (auto set = assembler.push(std::move(parsed->first))) sets.push_back(std::move(*set));
  }
  return sets;
}

// Segment types, payloads and presentation times equal FFmpeg's, less the
// clip's start. (FFmpeg writes a segment's DTS where the PES header has
// none; the reader leaves it 0, so DTS is not compared.)
void expect_same_sets(const std::vector<DisplaySet>& got, const std::vector<DisplaySet>& want,
                      std::uint64_t start_pts, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].pts, want[i].pts - start_pts) << what << " set " << i;
    ASSERT_EQ(got[i].segments.size(), want[i].segments.size()) << what << " set " << i;
    for (std::size_t k = 0; k < got[i].segments.size(); ++k) {
      const PgsSegment& g = got[i].segments[k];
      const PgsSegment& w = want[i].segments[k];
      EXPECT_EQ(g.segment_type, w.segment_type) << what << " set " << i << " segment " << k;
      EXPECT_EQ(g.payload, w.payload) << what << " set " << i << " segment " << k;
      EXPECT_EQ(g.pts, w.pts - start_pts) << what << " set " << i << " segment " << k;
    }
  }
}

std::map<std::uint32_t, std::vector<DisplaySet>> by_track(const fs::path& path) {
  auto grouped = extract_all_display_sets(path);
  EXPECT_TRUE(grouped.has_value()) << path << ": " << grouped.error().to_string();
  std::map<std::uint32_t, std::vector<DisplaySet>> out;
  if (grouped) {
    for (auto& t : *grouped) out[t.track.track_id] = std::move(t.display_sets);
  }
  return out;
}

PgsTrackInfo ts_track(std::uint32_t pid, std::optional<std::string> language,
                      ContainerFormat format) {
  PgsTrackInfo info;
  info.track_id = pid;
  info.language = std::move(language);
  info.container = format;
  return info;
}

TEST(M2tsExtract, EverySampleAgainstFfmpegsCopy) {
  struct Sample {
    fs::path path;
    ContainerFormat format;
    std::vector<std::optional<std::string>> languages;  // of 0x1200, 0x1201, ...
    std::uint64_t start_pts;
  };
  const Sample samples[] = {
      {kEngGerM2ts, ContainerFormat::M2ts, {"en", "de"}, 0},
      {kData / "ts/eng_ger.ts", ContainerFormat::TransportStream, {"en", "de"}, 0},
      {kData / "ts/eng_ger_nolang.m2ts", ContainerFormat::M2ts, {std::nullopt, std::nullopt}, 0},
      // The clip information supplies the languages the PMT lacks and the
      // clip's presentation start.
      {kClip, ContainerFormat::M2ts, {"en", "de", "fr"}, 1'026'450},
  };
  for (const Sample& s : samples) {
    std::vector<PgsTrackInfo> tracks;
    for (std::size_t k = 0; k < s.languages.size(); ++k) {
      tracks.push_back(ts_track(0x1200 + static_cast<std::uint32_t>(k), s.languages[k], s.format));
    }
    auto listed = list_pgs_tracks(s.path);
    ASSERT_TRUE(listed.has_value()) << s.path;
    EXPECT_EQ(*listed, tracks) << s.path;
    auto ex = Extractor::open(s.path);
    ASSERT_TRUE(ex.has_value()) << s.path;
    EXPECT_EQ(ex->format(), s.format);
    EXPECT_EQ(ex->tracks(), tracks) << s.path;

    auto got = by_track(s.path);
    ASSERT_EQ(got.size(), tracks.size()) << s.path;
    for (const PgsTrackInfo& t : tracks) {
      expect_same_sets(got[t.track_id], expected_sets(static_cast<std::uint16_t>(t.track_id)),
                       s.start_pts, s.path.filename().string() + " " + std::to_string(t.track_id));
    }
  }
}

TEST(M2tsExtract, TrackFilterAndTimeRange) {
  auto full = by_track(kClip);
  ExtractOptions options;
  options.tracks = {0x1202, 0x1201};
  options.start_ms = 5000.0;
  options.end_ms = 15000.0;
  auto ex = Extractor::open(kClip, options);
  ASSERT_TRUE(ex.has_value());
  Extractor& narrowed = *ex;
  EXPECT_EQ(narrowed.tracks(),
            (std::vector<PgsTrackInfo>{ts_track(0x1201, "de", ContainerFormat::M2ts),
                                       ts_track(0x1202, "fr", ContainerFormat::M2ts)}));
  std::map<std::uint32_t, std::vector<DisplaySet>> got;
  for (auto& item : narrowed) {
    ASSERT_TRUE(item.has_value());
    got[item->track_id].push_back(item->display_set);
  }
  // Each track from its first display set at or after 5 s, or, when that
  // one is a Normal composition, from the last entry point before it.
  std::map<std::uint32_t, std::vector<DisplaySet>> want;
  for (const std::uint32_t id : options.tracks) {
    const std::vector<DisplaySet>& sets = full[id];
    std::size_t first = 0;
    while (first < sets.size() && sets[first].pts_ms < 5000.0) ++first;
    if (first < sets.size() && sets[first].composition_state == CompositionState::Normal) {
      for (std::size_t k = first; k-- > 0;) {
        if (sets[k].composition_state != CompositionState::Normal) {
          first = k;
          break;
        }
      }
    }
    for (std::size_t k = first; k < sets.size() && sets[k].pts_ms <= 15000.0; ++k) {
      want[id].push_back(sets[k]);
    }
  }
  EXPECT_FALSE(want[0x1202].empty());
  EXPECT_EQ(got, want);
}

// The sample with `edit` applied, extracted.
std::map<std::uint32_t, std::vector<DisplaySet>> damaged(const std::function<void(Bytes&)>& edit) {
  Bytes file = slurp(kEngGerM2ts);
  edit(file);
  test::TempDir dir;
  return by_track(dir.write("damaged.m2ts", file));
}

TEST(M2tsExtract, DamagedRealFile) {
  const auto clean = by_track(kEngGerM2ts);
  const Bytes file = slurp(kEngGerM2ts);
  // The middle video packet (PID 0x1011) loses its sync byte: nothing is
  // lost, since no subtitle data was in it.
  std::size_t middle = file.size() / 192 / 2;
  while ((((file[middle * 192 + 5] & 0x1F) << 8) | file[middle * 192 + 6]) != 0x1011) ++middle;
  EXPECT_EQ(damaged([&](Bytes& f) { f[middle * 192 + 4] = 0x00; }), clean);
  // A partial packet at the end: every display set before it comes out,
  // then the error says where the file was cut.
  {
    Bytes cut_file = file;
    cut_file.insert(cut_file.end(), {0x00, 0x00, 0x00, 0x00, 0x47, 0x12});
    test::TempDir dir;
    auto extractor = Extractor::open(dir.write("cut.m2ts", cut_file));
    ASSERT_TRUE(extractor.has_value());
    std::map<std::uint32_t, std::vector<DisplaySet>> before_cut;
    std::string error;
    for (auto& item : *extractor) {
      if (!item) {
        error = item.error().to_string();
        break;
      }
      before_cut[item->track_id].push_back(std::move(item->display_set));
    }
    EXPECT_EQ(before_cut, clean);
    EXPECT_EQ(error, "I/O error: Packet at byte " + std::to_string(file.size()) + " runs to byte " +
                         std::to_string(file.size() + 192) + ", past the end of the file at byte " +
                         std::to_string(file.size() + 6));
  }

  // 300 000 bytes from 40% of the file on are zeroed: reading ends there
  // without an error, and what came before is intact.
  const std::size_t hole = file.size() * 2 / 5;
  const auto cut = damaged([&](Bytes& f) { std::fill_n(f.begin() + hole, 300'000, 0x00); });
  ASSERT_EQ(cut.size(), 2u);
  for (const auto& [id, sets] : cut) {
    const auto& all = clean.at(id);
    ASSERT_LT(sets.size(), all.size());
    EXPECT_GT(sets.size(), 0u);
    EXPECT_TRUE(std::equal(sets.begin(), sets.end(), all.begin())) << id;
  }
  // A shorter hole is stepped over: the display sets after it come out
  // again, the same as in the clean file.
  const auto holed = damaged([&](Bytes& f) { std::fill_n(f.begin() + hole, 100'000, 0x00); });
  ASSERT_EQ(holed.size(), 2u);
  for (const auto& [id, sets] : holed) {
    const auto& all = clean.at(id);
    ASSERT_GT(sets.size(), cut.at(id).size() + 5) << id;
    EXPECT_TRUE(std::equal(sets.end() - 5, sets.end(), all.end() - 5)) << id;
  }
}

}  // namespace
}  // namespace capsift
