// Writes a large cue-indexed Matroska file for the whole-process
// benchmarks, laid out as mkvmerge lays out a film:
//
//   EBML | Segment { SeekHead | Info | Tracks | Cluster... | Cues | Tags }
//
// Track 1 is filler video (24 blocks a second, keyframe every Cluster);
// tracks 2 and 3 are zlib-compressed PGS tracks with `events` subtitles
// each, every event a display set that shows an object (a line of
// anti-aliased text, run-length coded as real subtitle bitmaps are) and one
// that clears it, one block per display set. Clusters span 2 seconds. The Cues name
// every Cluster's keyframe and every PGS block with its relative position,
// and the Tags announce each PGS track's NUMBER_OF_FRAMES. Deterministic.
//
//   make_big_mkv <out.mkv> [gibibytes=2.1] [events=1500]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capsift/rle.hpp"
#include "composition.hpp"
#include "ebml/ids.hpp"
#include "synth/ebml.hpp"
#include "synth/mkv.hpp"
#include "synth/pgs.hpp"
#include "synth/zlib.hpp"

namespace {

namespace ebml = capsift::synth::ebml;
namespace eid = capsift::ebml::id;
using capsift::synth::append;
using capsift::synth::Bytes;
using capsift::synth::raw_segment;

// Each Cluster covers this many ms, and the next Cluster timestamp is this much later.
constexpr std::uint64_t kClusterMs = 2000;
// Frame times are rounded down to whole ms: frame 1 is at 41 ms, frame 48 at exactly 2000 ms, so a
// Cluster's first frame falls on its timestamp.
constexpr std::uint64_t kFps = 24;

// The fixed seed and fixed draw order make every output byte the same from run to run; `next`
// returns the top 31 bits of the state.
struct Lcg {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// A subtitle line as the authoring tools leave it: `width` x `height`
// pixels of transparent background (colour 0) with a row of glyphs, each a
// few vertical and horizontal strokes in the fill colour (15) ringed by two
// anti-aliasing shades (colours 1 and 2) and a dark outline (colour 3).
std::vector<std::uint8_t> text_bitmap(Lcg& rng, std::uint16_t width, std::uint16_t height) {
  // One palette index per pixel, row-major, starting fully transparent.
  std::vector<std::uint8_t> px(std::size_t{width} * height, 0);
  const auto paint = [&](int x0, int y0, int x1, int y1) {  // fill, with soft edges
    // The rings are painted from the outside in, so each inner ring overwrites the one around it.
    // Ring k grows the rectangle by k pixels on every side, clipped to the bitmap, and ring 0 is
    // the stroke itself in colour 15.
    for (int ring = 3; ring >= 0; --ring) {
      const std::uint8_t colour = ring == 0 ? 15 : static_cast<std::uint8_t>(ring);
      for (int y = std::max(0, y0 - ring); y < std::min<int>(height, y1 + ring); ++y)
        for (int x = std::max(0, x0 - ring); x < std::min<int>(width, x1 + ring); ++x)
          px[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = colour;
    }
  };
  // For height 100 this gives top 20, bottom 80 and mid 50.
  const int top = height / 5, bottom = height - height / 5, mid = height / 2;
  int x = 20 + static_cast<int>(rng.next() % 40);
  // The line stops 60 px plus a random share of up to a quarter of the width short of the right
  // edge. `width / 4` is never zero here, since width is at least 800.
  const int end = width - 60 - static_cast<int>(rng.next() % (width / 4));
  while (x < end) {
    // On average one step in seven is a word gap instead of a glyph.
    if (rng.next() % 7 == 0) {  // a space between words
      x += 24;
      continue;
    }
    const int glyph = 18 + static_cast<int>(rng.next() % 14);
    const int stroke = 5;
    const int shape = static_cast<int>(rng.next() % 4);
    // Only shape 0 has a full-height stem; the others start 12 px above the middle.
    const int y_top = shape == 0 ? top : mid - 12;
    paint(x, y_top, x + stroke, bottom);                                     // stem
    if (shape != 3) paint(x + glyph - stroke, mid - 12, x + glyph, bottom);  // second stem
    if (shape != 2) paint(x, mid - 12, x + glyph, mid - 12 + stroke);        // top bar
    if (shape == 1) paint(x, bottom - stroke, x + glyph, bottom);            // bottom bar
    // The bound is checked only at the start of a glyph, so the last glyph may run past `end`;
    // `paint` clips it to the width.
    x += glyph + 8;
  }
  return px;
}

// One display set in bare segments: a subtitle line object, or a clear.
Bytes display_set(Lcg& rng, std::uint16_t number, bool show) {
  // Width is 800..1199 and height 80..119. They are split big-endian so the WDS and the ODS can
  // carry the same size.
  const std::uint16_t width = static_cast<std::uint16_t>(800 + rng.next() % 400);
  const std::uint16_t height = static_cast<std::uint16_t>(80 + rng.next() % 40);
  const auto w_hi = static_cast<std::uint8_t>(width >> 8), w_lo = static_cast<std::uint8_t>(width);
  const auto h_hi = static_cast<std::uint8_t>(height >> 8),
             h_lo = static_cast<std::uint8_t>(height);
  // With `show`, the PCS is an epoch start placing object 0 at (256, 864); without it, it is the
  // normal composition with no object, which clears the screen.
  Bytes out = raw_segment(0x16, capsift::bench::composition(number, show, 256, 864).to_bytes());
  // The window is placed at 0x0100, 0x0360 (256, 864), the same point as the PCS object, and takes
  // the object's width and height.
  append(out, raw_segment(0x17, Bytes{0x01, 0x00, 0x01, 0x00, 0x03, 0x60, w_hi, w_lo, h_hi, h_lo}));
  if (show) {
    Bytes pds = {0x00, 0x00};
    // Sixteen palette entries, one for each index 0..15 the bitmap can use.
    for (std::uint8_t i = 0; i < 16; ++i) append(pds, Bytes{i, 0x10, 0x80, 0x80, i});
    append(out, raw_segment(0x14, pds));
    const auto rle = capsift::encode_rle(text_bitmap(rng, width, height), width, height);
    // One ODS carries at most 65 535 - 11 bytes of coded data; these lines
    // stay far below that.
    if (!rle || rle->size() + 11 > 0xFFFF) std::abort();
    // The three-byte length counts the coded data plus the four width and height bytes that follow
    // it. For example, 3000 coded bytes store 3004 as 00 0B BC.
    const std::size_t n = rle->size() + 4;
    Bytes ods = {0x00,
                 0x00,
                 0x00,
                 0xC0,
                 static_cast<std::uint8_t>(n >> 16),
                 static_cast<std::uint8_t>(n >> 8),
                 static_cast<std::uint8_t>(n),
                 w_hi,
                 w_lo,
                 h_hi,
                 h_lo};
    append(ods, *rle);
    append(out, raw_segment(0x15, ods));
  }
  append(out, raw_segment(0x80, Bytes{}));
  return out;
}

// `time` is absolute in ms; `track` is 2 or 3; `data` is one whole display set already deflated.
struct PgsBlock {
  std::uint64_t time;  // ms
  std::uint64_t track;
  Bytes data;  // compressed
};

// The track UID 0x1000 + number is what the Tags later target. Type 1 adds the video size, and
// `zlib` adds a ContentEncoding with algorithm 0, which Matroska defines as zlib.
Bytes track_entry(std::uint64_t number, std::uint64_t type, const std::string& codec,
                  const std::string& lang, bool zlib) {
  Bytes e =
      ebml::concat({ebml::uint(eid::kTrackNumber, number),
                    ebml::uint(eid::kTrackUid, 0x1000 + number), ebml::uint(eid::kTrackType, type),
                    ebml::string(eid::kCodecId, codec), ebml::string(eid::kLanguage, lang)});
  if (type == 1) {
    // Video: PixelWidth and PixelHeight.
    append(e, ebml::element(0xE0, {ebml::uint(0xB0, 1920), ebml::uint(0xBA, 1080)}));
  }
  if (zlib) {
    append(e,
           ebml::element(eid::kContentEncodings,
                         {ebml::element(eid::kContentEncoding,
                                        {ebml::element(eid::kContentCompression,
                                                       {ebml::uint(eid::kContentCompAlgo, 0)})})}));
  }
  return ebml::binary(eid::kTrackEntry, e);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_big_mkv <out.mkv> [gibibytes=2.1] [events=1500]\n");
    // A usage error exits with 2; a failure to open the file exits with 1.
    return 2;
  }
  const double gib = argc > 2 ? std::atof(argv[2]) : 2.1;
  const std::uint64_t events = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1500;
  // Each event takes 4 s from a 2 s start, with 4 s to spare at the end. The default 1500 events
  // give 6 004 000 ms and 144 096 frames.
  const std::uint64_t duration_ms = events * 4000 + 4000;
  const std::uint64_t frames = duration_ms * kFps / 1000;
  const auto target = static_cast<std::uint64_t>(gib * 1024 * 1024 * 1024);
  // The +1 makes the video frames alone reach the target. For 2.1 GiB (2 254 857 830 bytes) over
  // 144 096 frames, that is 15 648 + 1 = 15 649 bytes a frame.
  const std::size_t frame_size = static_cast<std::size_t>(target / frames) + 1;

  // The PGS blocks of both tracks, in time order.
  Lcg rng;
  std::vector<PgsBlock> pgs;
  for (std::uint64_t i = 0; i < events; ++i) {
    for (std::uint64_t track : {2, 3}) {
      // Track 3 shows 1300 ms after track 2, and each clear follows its show by 2500 ms. For i =
      // 0, track 2 shows at 2000 and clears at 4500, and track 3 shows at 3300 and clears at 5800,
      // before the next event starts at 6000.
      const std::uint64_t show = 2000 + i * 4000 + (track == 3 ? 1300 : 0);
      // Show and clear take composition numbers 2i and 2i + 1, truncated to 16 bits.
      const auto n = static_cast<std::uint16_t>(2 * i);
      pgs.push_back({show, track, capsift::synth::zlib_of(display_set(rng, n, true), 6)});
      pgs.push_back(
          {show + 2500, track, capsift::synth::zlib_of(display_set(rng, n + 1, false), 6)});
    }
  }
  // The stable sort keeps generation order for any blocks with equal times; the Cluster loop below
  // needs the blocks in time order.
  std::stable_sort(pgs.begin(), pgs.end(),
                   [](const PgsBlock& a, const PgsBlock& b) { return a.time < b.time; });

  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  // The static 8 MiB buffer makes stdio write in large chunks without putting the buffer on the
  // stack.
  static char buffer[8 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  std::uint64_t written = 0;
  // `written` is the file offset, since nothing seeks until the end; every position below is taken
  // from it.
  const auto write = [&](const Bytes& b) {
    std::fwrite(b.data(), 1, b.size(), out);
    written += b.size();
  };

  write(ebml::element(eid::kEbml, {ebml::string(eid::kDocType, "matroska")}));
  // The Segment size starts as an 8-byte placeholder; `segment_size_at` records where it sits so
  // it can be patched once the total is known.
  Bytes seg_head = ebml::id(eid::kSegment);
  const std::uint64_t segment_size_at = written + seg_head.size();
  append(seg_head, ebml::size(0, 8));
  write(seg_head);
  // SeekPosition and CueClusterPosition values are offsets from here, the start of the Segment's
  // data.
  const std::uint64_t data_start = written;

  const auto seek = [](std::uint64_t what, std::uint64_t pos) {
    return ebml::element(
        eid::kSeek, {ebml::uint(eid::kSeekId, what, 4), ebml::uint(eid::kSeekPosition, pos, 8)});
  };
  const auto seek_head = [&](std::uint64_t info, std::uint64_t tracks, std::uint64_t cues,
                             std::uint64_t tags) {
    return ebml::element(eid::kSeekHead, {seek(eid::kInfo, info), seek(eid::kTracks, tracks),
                                          seek(eid::kCues, cues), seek(eid::kTags, tags)});
  };
  // The placeholder uses fixed widths (4-byte IDs, 8-byte positions), so the real SeekHead written
  // at the end has the same size and fits in its place.
  const std::uint64_t seek_head_size = seek_head(0, 0, 0, 0).size();
  write(seek_head(0, 0, 0, 0));

  const std::uint64_t info_pos = written - data_start;
  // MuxingApp and WritingApp name the generator.
  write(ebml::element(
      eid::kInfo, {ebml::uint(eid::kTimestampScale, 1'000'000),
                   ebml::float8(eid::kDuration, static_cast<double>(duration_ms)),
                   ebml::string(0x4D80, "make_big_mkv"), ebml::string(0x5741, "make_big_mkv")}));

  const std::uint64_t tracks_pos = written - data_start;
  write(ebml::element(eid::kTracks, {track_entry(1, 1, "V_MPEG4/ISO/AVC", "und", false),
                                     track_entry(2, 17, "S_HDMV/PGS", "eng", true),
                                     track_entry(3, 17, "S_HDMV/PGS", "ger", true)}));

  // One random frame body is shared by every video block, drawn after the PGS blocks so the draw
  // order stays fixed.
  Bytes filler(frame_size);
  for (auto& b : filler) b = static_cast<std::uint8_t>(rng.next());
  Bytes cues;
  // `relative` is the block's offset within the Cluster's data, counted from the ClusterTimestamp
  // at its start.
  const auto cue = [&](std::uint64_t time, std::uint64_t track, std::uint64_t cluster,
                       std::uint64_t relative) {
    append(cues, ebml::element(eid::kCuePoint,
                               {ebml::uint(eid::kCueTime, time),
                                ebml::element(eid::kCueTrackPositions,
                                              {ebml::uint(eid::kCueTrack, track),
                                               ebml::uint(eid::kCueClusterPosition, cluster),
                                               ebml::uint(eid::kCueRelativePosition, relative)})}));
  };

  std::size_t next_pgs = 0;
  std::uint64_t frame = 0;
  // Each Cluster takes every video frame and PGS block whose time falls before the next Cluster
  // starts, then is written out whole.
  for (std::uint64_t cluster_ms = 0; cluster_ms < duration_ms; cluster_ms += kClusterMs) {
    const std::uint64_t cluster_pos = written - data_start;
    Bytes data = ebml::uint(eid::kClusterTimestamp, cluster_ms);
    bool first = true;
    for (;;) {
      const std::uint64_t frame_ms = frame * 1000 / kFps;
      const bool video_here = frame_ms < cluster_ms + kClusterMs && frame < frames;
      const bool pgs_here = next_pgs < pgs.size() && pgs[next_pgs].time < cluster_ms + kClusterMs;
      if (!video_here && !pgs_here) break;
      // A PGS block goes in ahead of the next frame when its time is no later. At 2000 ms, the
      // track 2 show therefore comes before that Cluster's keyframe.
      if (pgs_here && (!video_here || pgs[next_pgs].time <= frame_ms)) {
        const PgsBlock& b = pgs[next_pgs++];
        cue(b.time, b.track, cluster_pos, data.size());
        append(data, capsift::synth::mkv::simple_block(
                         b.track, static_cast<std::int16_t>(b.time - cluster_ms), true, b.data));
      } else {
        // Only the first video block of a Cluster is a keyframe, and it is cued at the Cluster's
        // time, which equals its frame time.
        if (first) cue(cluster_ms, 1, cluster_pos, data.size());
        append(data, capsift::synth::mkv::simple_block(
                         1, static_cast<std::int16_t>(frame_ms - cluster_ms), first, filler));
        first = false;
        ++frame;
      }
    }
    Bytes head = ebml::id(eid::kCluster);
    // The Cluster is buffered until complete, so its real size can be written in front of it.
    append(head, ebml::size(data.size(), 8));
    write(head);
    write(data);
  }

  const std::uint64_t cues_pos = written - data_start;
  write(ebml::binary(eid::kCues, cues));
  const std::uint64_t tags_pos = written - data_start;
  Bytes tags;
  // NUMBER_OF_FRAMES is two blocks per event per track, one show and one clear.
  for (std::uint64_t track : {2, 3}) {
    append(tags, ebml::element(
                     eid::kTag,
                     {ebml::element(eid::kTargets, {ebml::uint(eid::kTagTrackUid, 0x1000 + track)}),
                      ebml::element(eid::kSimpleTag,
                                    {ebml::string(eid::kTagName, "NUMBER_OF_FRAMES"),
                                     ebml::string(eid::kTagString, std::to_string(events * 2))})}));
  }
  write(ebml::binary(eid::kTags, tags));
  const std::uint64_t end = written;

  std::fflush(out);
  // The placeholders are patched last: first the Segment size, then the SeekHead at the start of
  // the data, now that all four positions are known.
  std::fseek(out, static_cast<long>(segment_size_at), SEEK_SET);
  const Bytes seg_size = ebml::size(end - data_start, 8);
  std::fwrite(seg_size.data(), 1, seg_size.size(), out);
  std::fseek(out, static_cast<long>(data_start), SEEK_SET);
  const Bytes head = seek_head(info_pos, tracks_pos, cues_pos, tags_pos);
  // A SeekHead of a different size would overwrite the start of Info, so the run exits with 1
  // instead.
  if (head.size() != seek_head_size) return 1;
  std::fwrite(head.data(), 1, head.size(), out);
  std::fclose(out);
  std::printf("%s: %llu bytes, %llu ms, %llu video frames of %zu bytes, %zu PGS blocks\n", argv[1],
              static_cast<unsigned long long>(end), static_cast<unsigned long long>(duration_ms),
              static_cast<unsigned long long>(frames), frame_size, pgs.size());
  return 0;
}
