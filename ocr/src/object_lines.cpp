#include "object_lines.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "capsift/decode.hpp"

namespace capsift::ocr {
namespace {

// White or a light grey: every channel light, and none far from the others.
bool plain_colour(const Rgb& c) {
  const int lightest = std::max({c.r, c.g, c.b});
  const int darkest = std::min({c.r, c.g, c.b});
  return darkest >= 160 && lightest - darkest <= 40;
}

// The band that holds the middle of `words` (the nearest when none does);
// -1 without words or bands.
int band_of(const std::vector<EngineWord>& words, const std::vector<InkBand>& bands) {
  if (words.empty() || bands.empty()) return -1;
  int top = words.front().top, bottom = words.front().bottom;
  for (const EngineWord& w : words) {
    top = std::min(top, w.top);
    bottom = std::max(bottom, w.bottom);
  }
  const int middle = (top + bottom) / 2;
  int best = 0, best_distance = -1;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const int distance = middle < bands[i].top       ? bands[i].top - middle
                         : middle >= bands[i].bottom ? middle - bands[i].bottom + 1
                                                     : 0;
    if (best_distance < 0 || distance < best_distance) {
      best = static_cast<int>(i);
      best_distance = distance;
    }
  }
  return best;
}

// The line's spans from its words, where the words spell the line (as the
// engine's text puts a vertical bar for a capital I, so the words are
// compared the same way); one span otherwise.
void set_spans(CueLine& line, std::string_view text, const std::vector<EngineWord>& words,
               bool italic, float line_slant, const InkBand* band, const GreyImage& image,
               SlantScratch& scratch) {
  std::string spelled;
  for (const EngineWord& w : words) {
    if (!spelled.empty()) spelled += ' ';
    for (const char c : w.text) spelled += c == '|' ? 'I' : c;
  }
  if (band == nullptr || spelled != text) {
    line.spans.push_back({std::string(text), italic});
    return;
  }
  const int height = band->bottom - band->top;
  std::size_t at = 0;
  for (const EngineWord& w : words) {
    const std::size_t length = w.text.size();
    bool word_italic = italic;
    // Too narrow a word says little about its slant: it takes the line's.
    if (w.right - w.left >= kLeastSlantWidth * height) {
      const float residual =
          estimate_slant(image, {w.left, band->top, w.right, band->bottom}, scratch);
      word_italic = line_slant + residual >= kItalicSlant;
    }
    const std::string_view piece = text.substr(at, length);
    at += length + 1;  // the word and the space after it
    if (!line.spans.empty()) {
      line.spans.back().text += ' ';
      if (line.spans.back().italic == word_italic) {
        line.spans.back().text += piece;
        continue;
      }
    }
    line.spans.push_back({std::string(piece), word_italic});
  }
}

}  // namespace

std::vector<CueLine> read_object(TextEngine& engine, const PlacedObject& placed,
                                 const PdsData& palette, int video_height, ObjectScratch& s) {
  const Bitmap& b = *placed.bitmap;
  const InkTable table = ink_table(b.ids, b.width, b.height, placed.crop, palette);
  if (!table.any_ink) return {};
  const int scale = ink_scale(b.ids, b.width, b.height, placed.crop, table);
  render_ink(b.ids, b.width, b.height, placed.crop, table, scale, s.image);
  ink_bands(s.image, s.bands);
  s.slants.clear();
  int room = 0;
  for (const InkBand& band : s.bands) {
    const float slant = estimate_slant(s.image, {0, band.top, s.image.width, band.bottom}, s.slant);
    s.slants.push_back(slant);
    if (slant >= kItalicSlant) room = std::max(room, shear_room(band.bottom - band.top));
  }
  if (room > 0) {
    // Drawn again with room at the sides, the slanted lines sheared upright.
    render_ink(b.ids, b.width, b.height, placed.crop, table, scale, s.image, room);
    for (std::size_t i = 0; i < s.bands.size(); ++i) {
      if (s.slants[i] >= kItalicSlant) {
        shear_upright(s.image, s.bands[i].top, s.bands[i].bottom, s.slants[i]);
      }
    }
  }
  const EngineText read = engine.read(s.image);

  const std::array<Rgba, 256> colours = palette_rgba(
      palette,
      color_matrix_for_height(static_cast<std::uint16_t>(std::clamp(video_height, 0, 65535))));
  std::vector<CueLine> lines;
  std::string_view text = read.text;
  std::size_t index = 0;
  std::size_t text_lines = text.empty() ? 0 : std::ranges::count(text, '\n') + 1;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line_text = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::vector<EngineWord>* words = index < read.lines.size() ? &read.lines[index] : nullptr;
    // The line's band: where its words are, or the band in the same place
    // in order when the engine gave no words but as many lines.
    int band = words ? band_of(*words, s.bands) : -1;
    if (!words && text_lines == s.bands.size()) band = static_cast<int>(index);
    ++index;

    CueLine line;
    const float slant = band >= 0 ? s.slants[static_cast<std::size_t>(band)] : 0.0f;
    const bool italic = slant >= kItalicSlant;
    const InkBand* ink = band >= 0 ? &s.bands[static_cast<std::size_t>(band)] : nullptr;
    set_spans(line, line_text, words ? *words : std::vector<EngineWord>{}, italic,
              italic ? slant : 0.0f, ink, s.image, s.slant);
    if (words) {
      for (const EngineWord& w : *words) line.confidence = std::min(line.confidence, w.confidence);
    }
    // The fill of the line's rows in the object, or of the whole object.
    int from = 0, to = b.height;
    if (ink) {
      from = (ink->top - kInkMargin) / scale;
      to = (ink->bottom - kInkMargin + scale - 1) / scale;
    }
    const Rgba fill = colours[fill_id(b.ids, b.width, b.height, placed.crop, table, from, to)];
    line.colour = {fill.r, fill.g, fill.b};
    line.plain = plain_colour(line.colour);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace capsift::ocr
