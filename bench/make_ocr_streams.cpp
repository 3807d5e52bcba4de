// Writes .sup streams of subtitles whose text is known, each with that text
// and its exact times as an .srt beside it, for the OCR benchmark
// (bench/run_ocr.sh) and the OCR test fixture (testdata/ocr/).
//
//   make_ocr_streams <dir> [--cues N] [--cues-other M] [--lang eng,deu,...]
//                    [--kind single,...] [--scheme white,...]
//   make_ocr_streams --fixture <dir>
//   make_ocr_streams --tracks <N> <in.sup> <out.mks>
//   make_ocr_streams --big <N> <out.sup>
//
// The first form writes <lang>-<kind>-<scheme>.sup and .srt for every
// language (eng, deu, fra, por), kind of event and colour scheme chosen
// (all by default), plus eng-single-white-576p at 720x576. The streams
// <lang>-single-white have N cues (150 by default), the others M (20).
//
// Kinds of event, each an epoch of its own that a clearing display set ends:
//   single       one object at the bottom of the screen
//   two          two objects, one at the top and one at the bottom: two
//                cues at the same times, the top's first, marked {\an8}
//   fade         one object whose palette fades in and out in palette-only
//                updates, which do not end the cue
//   crop         a two-line object of which the composition's crop
//                rectangle shows one line: the known text is that line
//   acquisition  one object repeated a third of the way through by an
//                acquisition point: one cue
//   italic       one object in oblique type: each line in <i> tags
//   top          one object at the top of the screen: marked {\an8}
//   beside       two objects in one row, a speaker's name (the sentence's
//                first word and a colon) in upright type and the line in
//                oblique type to its right, the right one first in the
//                composition and a few rows higher: "NAME: <i>line</i>"
// Colour schemes: white (white text, black outline), yellow (yellow, black),
// light (light blue, dark navy), dark (near black, near white), coloured
// (white, red) and box (white, thin black outline, over a semi-transparent
// black box).
//
// A cue starts at the PTS of the display set that shows it and ends at the
// PTS of the one that clears it, both rounded to the millisecond; the times
// fall on 23.976 Hz frames. Deterministic for given options.
//
// The second form writes the small English test fixture of testdata/ocr/:
// ocr_eng.sup and ocr_eng.srt at 720x576 (small enough to ship): one event
// of each of the first five kinds (six cues, as the two-object event gives
// two), dark text with a light outline, then italic text, yellow text at
// the top and a name beside an italic line.
//
// The third form writes a Matroska file of N PGS tracks (numbers 1 to N),
// each holding every display set of a stream, one Cluster per display set
// time: the input of a run that reads many tracks at once.
//
// The fourth form writes a stream of N events, each showing an object of
// the largest size a display set can carry (4096x4096) with one line of
// English text in it, each at a different place: distinct pictures that
// each cost 16 MiB decoded, for the memory of a run that reads them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/api.hpp"
#include "capsift/builder.hpp"
#include "capsift/payload.hpp"
#include "ocr_sentences.hpp"
#include "score/srt.hpp"
#include "synth/mkv.hpp"
#include "synth/pgs.hpp"
#include "synth/text.hpp"

namespace {

using capsift::ColorMatrix;
using capsift::CompositionObject;
using capsift::CompositionState;
using capsift::DisplaySetBuilder;
using capsift::PcsData;
using capsift::WdsData;
using capsift::WindowDefinition;
using capsift::score::SrtCue;
using capsift::synth::TextBitmap;
using capsift::synth::TextColours;
using Bytes = std::vector<std::uint8_t>;

enum class Kind { Single, Two, Fade, Crop, Acquisition, Italic, Top, Beside };

struct KindName {
  Kind kind;
  const char* name;
};
constexpr KindName kKinds[] = {{Kind::Single, "single"},
                               {Kind::Two, "two"},
                               {Kind::Fade, "fade"},
                               {Kind::Crop, "crop"},
                               {Kind::Acquisition, "acquisition"},
                               {Kind::Italic, "italic"},
                               {Kind::Top, "top"},
                               {Kind::Beside, "beside"}};

struct Scheme {
  const char* name;
  TextColours colours;
  int outline;  // at 1080p
};
constexpr Scheme kSchemes[] = {
    {"white", {{255, 255, 255, 255}, {0, 0, 0, 255}, {}}, 3},
    {"yellow", {{255, 230, 0, 255}, {0, 0, 0, 255}, {}}, 3},
    {"light", {{190, 220, 255, 255}, {10, 20, 60, 255}, {}}, 3},
    {"dark", {{20, 20, 20, 255}, {245, 245, 245, 255}, {}}, 3},
    {"coloured", {{255, 255, 255, 255}, {190, 20, 20, 255}, {}}, 3},
    {"box", {{255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 140}}, 2},
};

struct Lcg {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// 23.976 Hz frames in 90 kHz ticks: 3753.75 ticks each.
std::uint64_t frame_pts(std::uint64_t frame) {
  return (frame * 15015 + 2) / 4;
}

struct Video {
  std::uint16_t width = 1920;
  std::uint16_t height = 1080;
  int pixel_size = 52;
  int margin = 60;  // from the screen's top and bottom edges
  ColorMatrix matrix = ColorMatrix::Bt709;
};

constexpr Video k1080p{};
// The slant of italic text: DejaVu Sans Bold sheared as its oblique cut is.
constexpr double kObliqueSlant = 0.2;
constexpr Video k576p{720, 576, 30, 30, ColorMatrix::Bt601};

// One stream being written: its display sets' bytes and its known cues.
class StreamWriter {
 public:
  // `oblique` draws the italic text.
  StreamWriter(Video video, capsift::synth::TextRasteriser* raster,
               capsift::synth::TextRasteriser* oblique)
      : video_(video), raster_(raster), oblique_(oblique) {}

  // One event from `start` to `end` (PTS); `texts` holds one text per
  // object (two for Two and Crop, one otherwise); for Crop, `shown` picks
  // the line the crop rectangle keeps.
  bool event(Kind kind, const Scheme& scheme, std::uint64_t start, std::uint64_t end,
             const std::vector<std::string>& texts, int shown = 0);

  bool save(const std::filesystem::path& stem) const;

 private:
  PcsData composition(CompositionState state, std::vector<CompositionObject> objects) {
    PcsData pcs;
    pcs.video_width = video_.width;
    pcs.video_height = video_.height;
    pcs.composition_number = number_++;
    pcs.composition_state = state;
    pcs.objects = std::move(objects);
    return pcs;
  }
  bool add(capsift::Result<capsift::DisplaySet> set) {
    if (!set) return false;
    for (const auto& segment : set->segments) segment.append_to(bytes_);
    return true;
  }

  Video video_;
  capsift::synth::TextRasteriser* raster_;
  capsift::synth::TextRasteriser* oblique_;
  std::uint16_t number_ = 0;
  Bytes bytes_;
  std::vector<SrtCue> cues_;
};

bool StreamWriter::event(Kind kind, const Scheme& scheme, std::uint64_t start, std::uint64_t end,
                         const std::vector<std::string>& texts, int shown) {
  const int outline = video_.height >= 720 ? scheme.outline : std::max(1, scheme.outline - 1);
  raster_->set_outline(outline);
  oblique_->set_outline(outline);
  // Each line of `text` in <i> tags.
  const auto italic = [](const std::string& text) {
    std::string out = "<i>";
    for (const char c : text) out += c == '\n' ? std::string("</i>\n<i>") : std::string(1, c);
    return out + "</i>";
  };
  const auto palette = [&](double opacity, std::uint8_t version) {
    return capsift::synth::text_palette(scheme.colours, video_.matrix, opacity, 0, version);
  };
  const auto centred = [&](std::uint16_t w) {
    return static_cast<std::uint16_t>((video_.width - w) / 2);
  };
  const auto bottom = [&](std::uint16_t h) {
    return static_cast<std::uint16_t>(video_.height - video_.margin - h);
  };

  std::vector<TextBitmap> bitmaps;
  std::vector<CompositionObject> objects;
  WdsData windows;
  std::string known;
  if (kind == Kind::Two) {
    for (int i = 0; i < 2; ++i) {
      bitmaps.push_back(raster_->render(texts[i]));
      const TextBitmap& b = bitmaps.back();
      const auto y = i == 0 ? static_cast<std::uint16_t>(video_.margin) : bottom(b.height);
      const auto id = static_cast<std::uint8_t>(i);
      objects.push_back({id, id, centred(b.width), y, {}, false});
      windows.windows.push_back({id, centred(b.width), y, b.width, b.height});
    }
    cues_.push_back(
        {capsift::score::pts_to_ms(start), capsift::score::pts_to_ms(end), "{\\an8}" + texts[0]});
    known = texts[1];
  } else if (kind == Kind::Crop) {
    bitmaps.push_back(raster_->render(texts[0] + "\n" + texts[1]));
    const TextBitmap& b = bitmaps.back();
    const auto& line = b.lines[static_cast<std::size_t>(shown)];
    // Two rows of background on each side of the kept line's ink, as long
    // as they hold none of the other line's.
    const int top = std::max(0, line.top - 2);
    const int bottom_row = std::min<int>(b.height, line.bottom + 2);
    const auto& other = b.lines[static_cast<std::size_t>(1 - shown)];
    if (shown == 0 ? bottom_row > other.top : top < other.bottom) return false;
    const capsift::CropRect crop{0, static_cast<std::uint16_t>(top), b.width,
                                 static_cast<std::uint16_t>(bottom_row - top)};
    // Placed where the whole object would still fit on the screen, so that
    // a reader that ignores the crop shows both lines rather than nothing.
    const auto y = bottom(b.height);
    objects.push_back({0, 0, centred(b.width), y, crop, false});
    windows.windows.push_back({0, centred(b.width), y, crop.width, crop.height});
    known = texts[static_cast<std::size_t>(shown)];
  } else if (kind == Kind::Beside) {
    bitmaps.push_back(oblique_->render(texts[1]));
    bitmaps.push_back(raster_->render(texts[0]));
    const TextBitmap& line = bitmaps[0];
    const TextBitmap& name = bitmaps[1];
    const int gap = video_.pixel_size / 2;
    const auto left = centred(static_cast<std::uint16_t>(name.width + gap + line.width));
    const auto name_y = bottom(name.height);
    const auto line_x = static_cast<std::uint16_t>(left + name.width + gap);
    const auto line_y = static_cast<std::uint16_t>(bottom(line.height) - 4);
    objects.push_back({0, 0, line_x, line_y, {}, false});
    objects.push_back({1, 1, left, name_y, {}, false});
    windows.windows.push_back({0, line_x, line_y, line.width, line.height});
    windows.windows.push_back({1, left, name_y, name.width, name.height});
    known = texts[0] + " " + italic(texts[1]);
  } else {
    bitmaps.push_back((kind == Kind::Italic ? oblique_ : raster_)->render(texts[0]));
    const TextBitmap& b = bitmaps.back();
    const auto y = kind == Kind::Top ? static_cast<std::uint16_t>(video_.margin) : bottom(b.height);
    objects.push_back({0, 0, centred(b.width), y, {}, false});
    windows.windows.push_back({0, centred(b.width), y, b.width, b.height});
    known = kind == Kind::Italic ? italic(texts[0])
            : kind == Kind::Top  ? "{\\an8}" + texts[0]
                                 : texts[0];
  }

  const auto show = [&](std::uint64_t pts, CompositionState state, double opacity) {
    auto builder = DisplaySetBuilder(pts, pts)
                       .pcs(composition(state, objects))
                       .wds(windows)
                       .palette(palette(opacity, 0));
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
      builder = std::move(builder).object({static_cast<std::uint16_t>(i), 0, bitmaps[i].width,
                                           bitmaps[i].height, bitmaps[i].pixels});
    }
    return add(std::move(builder).build());
  };
  const auto repaint = [&](std::uint64_t pts, double opacity, std::uint8_t version) {
    PcsData pcs = composition(CompositionState::Normal, objects);
    pcs.palette_only = true;
    return add(
        DisplaySetBuilder(pts, pts).pcs(std::move(pcs)).palette(palette(opacity, version)).build());
  };

  bool ok = true;
  if (kind == Kind::Fade) {
    // In over three steps two frames apart, out the same way before the end.
    constexpr double kSteps[] = {0.25, 0.5, 0.75, 1.0};
    ok = show(start, CompositionState::EpochStart, kSteps[0]);
    std::uint8_t version = 0;
    for (int k = 1; k < 4 && ok; ++k) ok = repaint(start + k * 7508, kSteps[k], ++version);
    for (int k = 2; k >= 0 && ok; --k) ok = repaint(end - (k + 1) * 7508, kSteps[k], ++version);
  } else if (kind == Kind::Acquisition) {
    ok = show(start, CompositionState::EpochStart, 1.0) &&
         show(start + (end - start) / 3, CompositionState::AcquisitionPoint, 1.0);
  } else {
    ok = show(start, CompositionState::EpochStart, 1.0);
  }
  ok = ok && add(DisplaySetBuilder(end, end)
                     .pcs(composition(CompositionState::Normal, {}))
                     .wds(windows)
                     .build());
  cues_.push_back({capsift::score::pts_to_ms(start), capsift::score::pts_to_ms(end), known});
  return ok;
}

// Written beside the final names and renamed over them, so that a failure
// leaves no half file.
bool write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  const std::filesystem::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) {
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  return !error;
}

bool StreamWriter::save(const std::filesystem::path& stem) const {
  const std::string srt = capsift::score::write_srt(cues_);
  return write_file(stem.string() + ".sup", bytes_.data(), bytes_.size()) &&
         write_file(stem.string() + ".srt", srt.data(), srt.size());
}

// Texts for one event: one or two sentences as the lines of each object.
std::vector<std::string> pick(Lcg& rng, const capsift::bench::Language& language, Kind kind) {
  const auto sentence = [&] {
    return std::string(
        language.sentences[rng.below(static_cast<std::uint32_t>(language.sentences.size()))]);
  };
  if (kind == Kind::Two || kind == Kind::Crop) return {sentence(), sentence()};
  if (kind == Kind::Beside) {
    const std::string first = sentence();
    return {first.substr(0, first.find(' ')) + ":", sentence()};
  }
  std::string text = sentence();
  if (rng.below(5) < 3) {
    text += '\n';
    text += sentence();
  }
  return {text};
}

bool write_stream(const std::filesystem::path& dir, const capsift::bench::Language& language,
                  const KindName& kind, const Scheme& scheme, int cues, Video video,
                  const char* suffix) {
  capsift::synth::TextStyle style;
  style.pixel_size = video.pixel_size;
  style.line_spacing = video.pixel_size / 5;
  auto raster = capsift::synth::TextRasteriser::open(capsift::synth::kDejaVuSansBold, style);
  style.slant = kObliqueSlant;
  auto oblique = capsift::synth::TextRasteriser::open(capsift::synth::kDejaVuSansBold, style);
  if (!raster || !oblique) {
    std::fprintf(stderr, "make_ocr_streams: %s\n",
                 (raster ? oblique.error() : raster.error()).c_str());
    return false;
  }
  const std::string name =
      std::string(language.code) + "-" + kind.name + "-" + scheme.name + suffix;
  Lcg rng{std::hash<std::string>{}(name)};
  StreamWriter writer(video, &*raster, &*oblique);
  std::uint64_t frame = 240;  // ten seconds in
  for (int i = 0; i < cues; ++i) {
    const std::uint64_t length = 48 + rng.below(60);
    const auto texts = pick(rng, language, kind.kind);
    if (!writer.event(kind.kind, scheme, frame_pts(frame), frame_pts(frame + length), texts,
                      static_cast<int>(rng.below(2)))) {
      std::fprintf(stderr, "make_ocr_streams: %s: building cue %d failed\n", name.c_str(), i + 1);
      return false;
    }
    frame += length + 12 + rng.below(30);
  }
  if (!writer.save(dir / name)) {
    std::fprintf(stderr, "make_ocr_streams: cannot write %s\n", (dir / name).c_str());
    return false;
  }
  std::printf("%s: %d cues\n", name.c_str(), cues);
  return true;
}

// The test fixture: fixed English texts, one event of each kind, then the
// schemes the usual white-on-black reading gets wrong.
bool write_fixture(const std::filesystem::path& dir) {
  capsift::synth::TextStyle style;
  style.pixel_size = k576p.pixel_size;
  style.line_spacing = k576p.pixel_size / 5;
  auto raster = capsift::synth::TextRasteriser::open(capsift::synth::kDejaVuSansBold, style);
  style.slant = kObliqueSlant;
  auto oblique = capsift::synth::TextRasteriser::open(capsift::synth::kDejaVuSansBold, style);
  if (!raster || !oblique) {
    std::fprintf(stderr, "make_ocr_streams: %s\n",
                 (raster ? oblique.error() : raster.error()).c_str());
    return false;
  }
  struct Event {
    Kind kind;
    int scheme;  // index in kSchemes
    std::vector<std::string> texts;
    int shown;
  };
  const std::vector<Event> events = {
      {Kind::Single, 0, {"Where were you last night?\nI waited here until 11:30..."}, 0},
      {Kind::Two, 0, {"ÉCOLE NATIONALE, 1998", "She said \"never again\" and left."}, 0},
      {Kind::Fade, 0, {"Nobody knows what happened..."}, 0},
      {Kind::Crop, 0, {"This line is cropped away.", "Is this the road to Saint-Étienne?"}, 1},
      {Kind::Acquisition, 0, {"The train leaves at 7:45 tomorrow."}, 0},
      {Kind::Single, 3, {"Can you hear me? It costs $45."}, 0},
      {Kind::Italic, 0, {"I never told you that."}, 0},
      {Kind::Top, 1, {"HOTEL BELLEVUE, 1954"}, 0},
      {Kind::Beside, 0, {"JOHN:", "Where are you going?"}, 0},
  };
  StreamWriter writer(k576p, &*raster, &*oblique);
  std::uint64_t frame = 240;
  for (const Event& e : events) {
    if (!writer.event(e.kind, kSchemes[e.scheme], frame_pts(frame), frame_pts(frame + 72), e.texts,
                      e.shown)) {
      std::fprintf(stderr, "make_ocr_streams: building the fixture failed\n");
      return false;
    }
    frame += 72 + 24;
  }
  return writer.save(dir / "ocr_eng");
}

// Whether `name` is one of the comma-separated `list` (an empty list
// chooses everything).
bool chosen(const std::string& list, const char* name) {
  if (list.empty()) return true;
  std::string_view rest = list;
  for (;;) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

// `tracks` copies of the display sets of `sup` as one Matroska file.
bool write_tracks(int tracks, const std::filesystem::path& sup, const std::filesystem::path& out) {
  auto sets = capsift::extract_display_sets(sup, std::nullopt);
  if (!sets || sets->empty() || tracks < 1) {
    std::fprintf(stderr, "make_ocr_streams: cannot read %s\n", sup.c_str());
    return false;
  }
  namespace mkv = capsift::synth::mkv;
  mkv::File file;
  for (int k = 1; k <= tracks; ++k) {
    const auto number = static_cast<std::uint64_t>(k);
    file.tracks.push_back({number, 1000 + number, {}, {}, {}});
  }
  for (const capsift::DisplaySet& set : *sets) {
    capsift::synth::Bytes data;
    for (const capsift::PgsSegment& segment : set.segments) {
      capsift::synth::append(
          data, capsift::synth::raw_segment(static_cast<std::uint8_t>(segment.segment_type),
                                            segment.payload));
    }
    mkv::Cluster cluster{set.pts / 90, {}, false};
    for (const mkv::Track& track : file.tracks)
      cluster.blocks.push_back({track.number, 0, data, false});
    file.clusters.push_back(std::move(cluster));
  }
  file.duration = static_cast<double>(sets->back().pts / 90 + 5000);
  const capsift::synth::Bytes bytes = mkv::build(file);
  std::ofstream o(out, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(o);
}

bool write_big(int events, const std::filesystem::path& out) {
  constexpr std::uint16_t kSide = 4096;
  auto raster = capsift::synth::TextRasteriser::open(capsift::synth::kDejaVuSansBold,
                                                     capsift::synth::TextStyle{});
  if (!raster) {
    std::fprintf(stderr, "make_ocr_streams: %s\n", raster.error().c_str());
    return false;
  }
  const auto& english = capsift::bench::kLanguages[0];
  Bytes bytes;
  const auto add = [&](capsift::Result<capsift::DisplaySet> set) {
    if (!set) return false;
    for (const auto& segment : set->segments) segment.append_to(bytes);
    return true;
  };
  for (int i = 0; i < events; ++i) {
    const auto text =
        raster->render(english.sentences[static_cast<std::size_t>(i) % english.sentences.size()]);
    capsift::ObjectBitmap object{1, 0, kSide, kSide,
                                 std::vector<std::uint8_t>(std::size_t{kSide} * kSide)};
    const std::size_t left =
        std::size_t(97 * i) % (kSide - std::min<std::size_t>(text.width, 2048));
    const std::size_t top = std::size_t(131 * i) % (kSide - text.height);
    for (std::size_t y = 0; y < text.height; ++y) {
      for (std::size_t x = 0; x < text.width && left + x < kSide; ++x) {
        object.pixels[(top + y) * kSide + left + x] = text.pixels[y * text.width + x];
      }
    }
    PcsData pcs;
    pcs.video_width = 1920;
    pcs.video_height = 1080;
    pcs.composition_number = static_cast<std::uint16_t>(2 * i);
    pcs.composition_state = CompositionState::EpochStart;
    pcs.objects.push_back(CompositionObject{1, 0, 0, 0, std::nullopt, false});
    const WdsData windows{{WindowDefinition{0, 0, 0, 1920, 1080}}};
    const std::uint64_t start = 90'000 * (1 + 3 * static_cast<std::uint64_t>(i));
    const std::uint64_t end = start + 2 * 90'000;
    PcsData clear = pcs;
    clear.composition_number = static_cast<std::uint16_t>(2 * i + 1);
    clear.composition_state = CompositionState::Normal;
    clear.objects.clear();
    if (!add(DisplaySetBuilder(start, start)
                 .pcs(pcs)
                 .wds(windows)
                 .palette(capsift::synth::text_palette(kSchemes[0].colours, ColorMatrix::Bt709))
                 .object(std::move(object))
                 .build()) ||
        !add(DisplaySetBuilder(end, end).pcs(clear).wds(windows).build())) {
      return false;
    }
  }
  return write_file(out, bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: make_ocr_streams <dir> [--cues N] [--cues-other M] [--lang L,..] [--kind K,..] "
      "[--scheme S,..]\n       make_ocr_streams --fixture <dir>\n"
      "       make_ocr_streams --tracks <N> <in.sup> <out.mks>\n"
      "       make_ocr_streams --big <N> <out.sup>\n";
  if (argc == 3 && std::string(argv[1]) == "--fixture") {
    std::filesystem::create_directories(argv[2]);
    return write_fixture(argv[2]) ? 0 : 1;
  }
  if (argc == 5 && std::string(argv[1]) == "--tracks") {
    return write_tracks(std::atoi(argv[2]), argv[3], argv[4]) ? 0 : 1;
  }
  if (argc == 4 && std::string(argv[1]) == "--big") {
    return write_big(std::atoi(argv[2]), argv[3]) ? 0 : 1;
  }
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  int cues = 150, cues_other = 20;
  std::string langs, kinds, schemes;
  for (int i = 2; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) {
      std::fputs(usage, stderr);
      return 2;
    }
    const std::string value = argv[i + 1];
    if (option == "--cues") {
      cues = std::atoi(value.c_str());
    } else if (option == "--cues-other") {
      cues_other = std::atoi(value.c_str());
    } else if (option == "--lang") {
      langs = value;
    } else if (option == "--kind") {
      kinds = value;
    } else if (option == "--scheme") {
      schemes = value;
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  std::filesystem::create_directories(dir);
  for (const auto& language : capsift::bench::kLanguages) {
    if (!chosen(langs, std::string(language.code).c_str())) continue;
    for (const KindName& kind : kKinds) {
      if (!chosen(kinds, kind.name)) continue;
      for (const Scheme& scheme : kSchemes) {
        if (!chosen(schemes, scheme.name)) continue;
        const bool main_stream = kind.kind == Kind::Single && scheme.name == std::string("white");
        if (!write_stream(dir, language, kind, scheme, main_stream ? cues : cues_other, k1080p,
                          "")) {
          return 1;
        }
        if (main_stream && language.code == "eng" &&
            !write_stream(dir, language, kind, scheme, cues_other, k576p, "-576p")) {
          return 1;
        }
      }
    }
  }
  return 0;
}
