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
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capsift/rle.hpp"
#include "composition.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kClusterMs = 2000;
constexpr std::uint64_t kFps = 24;

struct Lcg {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

void put(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

Bytes id(std::uint32_t v) {
  Bytes out;
  for (int s = 24; s >= 0; s -= 8)
    if (!out.empty() || (v >> s) != 0) out.push_back(static_cast<std::uint8_t>(v >> s));
  return out;
}

Bytes size(std::uint64_t v, int width = 0) {
  if (width == 0) {
    width = 1;
    while (width < 8 && v >= (std::uint64_t{1} << (7 * width)) - 1) ++width;
  }
  Bytes out(static_cast<std::size_t>(width));
  for (int i = width - 1; i >= 0; --i, v >>= 8) out[static_cast<std::size_t>(i)] = v & 0xFF;
  out[0] |= static_cast<std::uint8_t>(0x80u >> (width - 1));
  return out;
}

Bytes element(std::uint32_t element_id, const Bytes& data) {
  Bytes out = id(element_id);
  put(out, size(data.size()));
  put(out, data);
  return out;
}

Bytes uint_el(std::uint32_t element_id, std::uint64_t v, int width = 0) {
  if (width == 0) {
    width = 1;
    while (width < 8 && (v >> (8 * width)) != 0) ++width;
  }
  Bytes data(static_cast<std::size_t>(width));
  for (int i = width - 1; i >= 0; --i, v >>= 8) data[static_cast<std::size_t>(i)] = v & 0xFF;
  return element(element_id, data);
}

Bytes str(std::uint32_t element_id, const std::string& s) {
  return element(element_id, Bytes(s.begin(), s.end()));
}

Bytes segment(std::uint8_t type, const Bytes& payload) {
  Bytes out;
  out.reserve(3 + payload.size());
  out.push_back(type);
  out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(payload.size()));
  put(out, payload);
  return out;
}

// A subtitle line as the authoring tools leave it: `width` x `height`
// pixels of transparent background (colour 0) with a row of glyphs, each a
// few vertical and horizontal strokes in the fill colour (15) ringed by two
// anti-aliasing shades (colours 1 and 2) and a dark outline (colour 3).
std::vector<std::uint8_t> text_bitmap(Lcg& rng, std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint8_t> px(std::size_t{width} * height, 0);
  const auto paint = [&](int x0, int y0, int x1, int y1) {  // fill, with soft edges
    for (int ring = 3; ring >= 0; --ring) {
      const std::uint8_t colour = ring == 0 ? 15 : static_cast<std::uint8_t>(ring);
      for (int y = std::max(0, y0 - ring); y < std::min<int>(height, y1 + ring); ++y)
        for (int x = std::max(0, x0 - ring); x < std::min<int>(width, x1 + ring); ++x)
          px[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = colour;
    }
  };
  const int top = height / 5, bottom = height - height / 5, mid = height / 2;
  int x = 20 + static_cast<int>(rng.next() % 40);
  const int end = width - 60 - static_cast<int>(rng.next() % (width / 4));
  while (x < end) {
    if (rng.next() % 7 == 0) {  // a space between words
      x += 24;
      continue;
    }
    const int glyph = 18 + static_cast<int>(rng.next() % 14);
    const int stroke = 5;
    const int shape = static_cast<int>(rng.next() % 4);
    const int y_top = shape == 0 ? top : mid - 12;
    paint(x, y_top, x + stroke, bottom);                                     // stem
    if (shape != 3) paint(x + glyph - stroke, mid - 12, x + glyph, bottom);  // second stem
    if (shape != 2) paint(x, mid - 12, x + glyph, mid - 12 + stroke);        // top bar
    if (shape == 1) paint(x, bottom - stroke, x + glyph, bottom);            // bottom bar
    x += glyph + 8;
  }
  return px;
}

// One display set in bare segments: a subtitle line object, or a clear.
Bytes display_set(Lcg& rng, std::uint16_t number, bool show) {
  const std::uint16_t width = static_cast<std::uint16_t>(800 + rng.next() % 400);
  const std::uint16_t height = static_cast<std::uint16_t>(80 + rng.next() % 40);
  const auto w_hi = static_cast<std::uint8_t>(width >> 8), w_lo = static_cast<std::uint8_t>(width);
  const auto h_hi = static_cast<std::uint8_t>(height >> 8),
             h_lo = static_cast<std::uint8_t>(height);
  Bytes out = segment(0x16, capsift::bench::composition(number, show, 256, 864).to_bytes());
  put(out, segment(0x17, {0x01, 0x00, 0x01, 0x00, 0x03, 0x60, w_hi, w_lo, h_hi, h_lo}));
  if (show) {
    Bytes pds = {0x00, 0x00};
    for (std::uint8_t i = 0; i < 16; ++i) put(pds, {i, 0x10, 0x80, 0x80, i});
    put(out, segment(0x14, pds));
    const auto rle = capsift::encode_rle(text_bitmap(rng, width, height), width, height);
    // One ODS carries at most 65 535 - 11 bytes of coded data; these lines
    // stay far below that.
    if (!rle || rle->size() + 11 > 0xFFFF) std::abort();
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
    put(ods, *rle);
    put(out, segment(0x15, ods));
  }
  put(out, segment(0x80, {}));
  return out;
}

Bytes deflate(const Bytes& in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  Bytes out(n);
  compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), 6);
  out.resize(n);
  return out;
}

struct PgsBlock {
  std::uint64_t time;  // ms
  std::uint64_t track;
  Bytes data;  // compressed
};

Bytes simple_block(std::uint64_t track, std::int16_t rel, bool key, const Bytes& data) {
  Bytes body = size(track);
  put(body, {static_cast<std::uint8_t>(static_cast<std::uint16_t>(rel) >> 8),
             static_cast<std::uint8_t>(rel), static_cast<std::uint8_t>(key ? 0x80 : 0x00)});
  put(body, data);
  return element(0xA3, body);
}

Bytes track_entry(std::uint64_t number, std::uint64_t type, const std::string& codec,
                  const std::string& lang, bool zlib) {
  Bytes e = uint_el(0xD7, number);
  put(e, uint_el(0x73C5, 0x1000 + number));
  put(e, uint_el(0x83, type));
  put(e, str(0x86, codec));
  put(e, str(0x22B59C, lang));
  if (type == 1)
    put(e, element(0xE0, [] {
          Bytes v = uint_el(0xB0, 1920);
          put(v, uint_el(0xBA, 1080));
          return v;
        }()));
  if (zlib) {
    put(e, element(0x6D80, element(0x6240, element(0x5034, uint_el(0x4254, 0)))));
  }
  return element(0xAE, e);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_big_mkv <out.mkv> [gibibytes=2.1] [events=1500]\n");
    return 2;
  }
  const double gib = argc > 2 ? std::atof(argv[2]) : 2.1;
  const std::uint64_t events = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1500;
  const std::uint64_t duration_ms = events * 4000 + 4000;
  const std::uint64_t frames = duration_ms * kFps / 1000;
  const auto target = static_cast<std::uint64_t>(gib * 1024 * 1024 * 1024);
  const std::size_t frame_size = static_cast<std::size_t>(target / frames) + 1;

  // The PGS blocks of both tracks, in time order.
  Lcg rng;
  std::vector<PgsBlock> pgs;
  for (std::uint64_t i = 0; i < events; ++i) {
    for (std::uint64_t track : {2, 3}) {
      const std::uint64_t show = 2000 + i * 4000 + (track == 3 ? 1300 : 0);
      const auto n = static_cast<std::uint16_t>(2 * i);
      pgs.push_back({show, track, deflate(display_set(rng, n, true))});
      pgs.push_back({show + 2500, track, deflate(display_set(rng, n + 1, false))});
    }
  }
  std::stable_sort(pgs.begin(), pgs.end(),
                   [](const PgsBlock& a, const PgsBlock& b) { return a.time < b.time; });

  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  static char buffer[8 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  std::uint64_t written = 0;
  const auto write = [&](const Bytes& b) {
    std::fwrite(b.data(), 1, b.size(), out);
    written += b.size();
  };

  write(element(0x1A45DFA3, str(0x4282, "matroska")));
  Bytes seg_head = id(0x18538067);
  const std::uint64_t segment_size_at = written + seg_head.size();
  put(seg_head, size(0, 8));
  write(seg_head);
  const std::uint64_t data_start = written;

  const auto seek = [](std::uint32_t what, std::uint64_t pos) {
    Bytes s = uint_el(0x53AB, what, 4);
    put(s, uint_el(0x53AC, pos, 8));
    return element(0x4DBB, s);
  };
  const auto seek_head = [&](std::uint64_t info, std::uint64_t tracks, std::uint64_t cues,
                             std::uint64_t tags) {
    Bytes s = seek(0x1549A966, info);
    put(s, seek(0x1654AE6B, tracks));
    put(s, seek(0x1C53BB6B, cues));
    put(s, seek(0x1254C367, tags));
    return element(0x114D9B74, s);
  };
  const std::uint64_t seek_head_size = seek_head(0, 0, 0, 0).size();
  write(seek_head(0, 0, 0, 0));

  const std::uint64_t info_pos = written - data_start;
  Bytes info = uint_el(0x2AD7B1, 1'000'000);
  {
    const double d = static_cast<double>(duration_ms);
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Bytes f(8);
    for (int i = 7; i >= 0; --i, bits >>= 8) f[static_cast<std::size_t>(i)] = bits & 0xFF;
    put(info, element(0x4489, f));
  }
  put(info, str(0x4D80, "make_big_mkv"));
  put(info, str(0x5741, "make_big_mkv"));
  write(element(0x1549A966, info));

  const std::uint64_t tracks_pos = written - data_start;
  Bytes tracks = track_entry(1, 1, "V_MPEG4/ISO/AVC", "und", false);
  put(tracks, track_entry(2, 17, "S_HDMV/PGS", "eng", true));
  put(tracks, track_entry(3, 17, "S_HDMV/PGS", "ger", true));
  write(element(0x1654AE6B, tracks));

  Bytes filler(frame_size);
  for (auto& b : filler) b = static_cast<std::uint8_t>(rng.next());
  Bytes cues;
  const auto cue = [&](std::uint64_t time, std::uint64_t track, std::uint64_t cluster,
                       std::uint64_t relative) {
    Bytes pos = uint_el(0xF7, track);
    put(pos, uint_el(0xF1, cluster));
    put(pos, uint_el(0xF0, relative));
    Bytes point = uint_el(0xB3, time);
    put(point, element(0xB7, pos));
    put(cues, element(0xBB, point));
  };

  std::size_t next_pgs = 0;
  std::uint64_t frame = 0;
  for (std::uint64_t cluster_ms = 0; cluster_ms < duration_ms; cluster_ms += kClusterMs) {
    const std::uint64_t cluster_pos = written - data_start;
    Bytes data = uint_el(0xE7, cluster_ms);
    bool first = true;
    for (;;) {
      const std::uint64_t frame_ms = frame * 1000 / kFps;
      const bool video_here = frame_ms < cluster_ms + kClusterMs && frame < frames;
      const bool pgs_here = next_pgs < pgs.size() && pgs[next_pgs].time < cluster_ms + kClusterMs;
      if (!video_here && !pgs_here) break;
      if (pgs_here && (!video_here || pgs[next_pgs].time <= frame_ms)) {
        const PgsBlock& b = pgs[next_pgs++];
        cue(b.time, b.track, cluster_pos, data.size());
        put(data,
            simple_block(b.track, static_cast<std::int16_t>(b.time - cluster_ms), true, b.data));
      } else {
        if (first) cue(cluster_ms, 1, cluster_pos, data.size());
        put(data, simple_block(1, static_cast<std::int16_t>(frame_ms - cluster_ms), first, filler));
        first = false;
        ++frame;
      }
    }
    Bytes head = id(0x1F43B675);
    put(head, size(data.size(), 8));
    write(head);
    write(data);
  }

  const std::uint64_t cues_pos = written - data_start;
  write(element(0x1C53BB6B, cues));
  const std::uint64_t tags_pos = written - data_start;
  Bytes tags;
  for (std::uint64_t track : {2, 3}) {
    Bytes simple = str(0x45A3, "NUMBER_OF_FRAMES");
    put(simple, str(0x4487, std::to_string(events * 2)));
    Bytes tag = element(0x63C0, uint_el(0x63C5, 0x1000 + track));
    put(tag, element(0x67C8, simple));
    put(tags, element(0x7373, tag));
  }
  write(element(0x1254C367, tags));
  const std::uint64_t end = written;

  std::fflush(out);
  std::fseek(out, static_cast<long>(segment_size_at), SEEK_SET);
  const Bytes seg_size = size(end - data_start, 8);
  std::fwrite(seg_size.data(), 1, seg_size.size(), out);
  std::fseek(out, static_cast<long>(data_start), SEEK_SET);
  const Bytes head = seek_head(info_pos, tracks_pos, cues_pos, tags_pos);
  if (head.size() != seek_head_size) return 1;
  std::fwrite(head.data(), 1, head.size(), out);
  std::fclose(out);
  std::printf("%s: %llu bytes, %llu ms, %llu video frames of %zu bytes, %zu PGS blocks\n", argv[1],
              static_cast<unsigned long long>(end), static_cast<unsigned long long>(duration_ms),
              static_cast<unsigned long long>(frames), frame_size, pgs.size());
  return 0;
}
