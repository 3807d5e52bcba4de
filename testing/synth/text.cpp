/*
 * Turns text into palette-indexed PGS object bitmaps with FreeType, and builds the palette that
 * colours them. TextRasteriser::open starts the library, loads the face, sets its pixel size and
 * optional shear. render splits the text into lines, measures them with cached glyphs and kerning,
 * and draws the fill coverage. It then dilates that coverage into an outline, packs both quantised
 * levels into one id per pixel, and finds each line's ink rows. text_palette turns every id back
 * into fill, outline and box weights, so both must keep the same id formula.
 */
#include "synth/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "images/quantise.hpp"
#include "score/text_score.hpp"

namespace capsift::synth {

namespace {

FT_Face as_face(void* p) {
  return static_cast<FT_Face>(p);
}

// Rounds a 0..255 coverage to the nearest of kTextLevels levels: 0 gives 0, 128 gives 2047 / 255 =
// 8, 255 gives 3952 / 255 = 15.
int level(int coverage) {
  return (coverage * (kTextLevels - 1) + 127) / 255;
}

}  // namespace

void TextRasteriser::FaceDeleter::operator()(void* face) const {
  FT_Done_Face(as_face(face));
}
void TextRasteriser::LibraryDeleter::operator()(void* library) const {
  FT_Done_FreeType(static_cast<FT_Library>(library));
}

std::expected<TextRasteriser, std::string> TextRasteriser::open(const std::string& font_path,
                                                                TextStyle style) {
  TextRasteriser r(style);
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::unexpected("FreeType cannot start");
  // The library is owned before the face is loaded, so the error returns below still shut FreeType
  // down through the deleter.
  r.library_.reset(library);
  FT_Face face = nullptr;
  if (FT_New_Face(library, font_path.c_str(), 0, &face) != 0) {
    return std::unexpected("cannot load the font " + font_path);
  }
  r.face_.reset(face);
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(style.pixel_size)) != 0) {
    return std::unexpected("the font " + font_path + " has no size " +
                           std::to_string(style.pixel_size));
  }
  if (style.slant != 0.0) {
    // 16.16 fixed point: x' = x + slant * y, y upwards.
    FT_Matrix shear{0x10000, static_cast<FT_Fixed>(std::lround(style.slant * 0x10000)), 0, 0x10000};
    FT_Set_Transform(face, &shear, nullptr);
  }
  return r;
}

const TextRasteriser::Glyph& TextRasteriser::glyph(char32_t code_point) {
  const auto found = glyphs_.find(code_point);
  if (found != glyphs_.end()) return found->second;
  Glyph g;
  FT_Face face = as_face(face_.get());
  // A code point that fails to load is cached as an empty glyph (no advance, no pixels) and is not
  // retried.
  if (FT_Load_Char(face, code_point, FT_LOAD_RENDER) == 0) {
    const FT_GlyphSlot slot = face->glyph;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // The advance is 26.6 fixed point; the shift drops the fraction, so layout works in whole
    // pixels.
    g.advance = static_cast<int>(slot->advance.x >> 6);
    g.width = static_cast<int>(slot->bitmap.width);
    g.rows = static_cast<int>(slot->bitmap.rows);
    g.coverage.resize(static_cast<std::size_t>(g.width) * g.rows);
    for (int y = 0; y < g.rows; ++y) {
      // The copy goes row by row because a FreeType bitmap row may be longer (pitch) than its
      // width.
      std::copy_n(slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch,
                  g.width, g.coverage.begin() + static_cast<std::ptrdiff_t>(y) * g.width);
    }
  }
  // std::map nodes do not move on insert, so the returned reference stays valid across later
  // glyph() calls.
  return glyphs_.emplace(code_point, std::move(g)).first->second;
}

int TextRasteriser::kerning(char32_t left, char32_t right) const {
  FT_Face face = as_face(face_.get());
  if (!FT_HAS_KERNING(face)) return 0;
  FT_Vector k{};
  FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right),
                 FT_KERNING_DEFAULT, &k);
  return static_cast<int>(k.x >> 6);
}

TextBitmap TextRasteriser::render(std::string_view text) {
  std::vector<std::u32string> lines;
  // Splits on '\n'; on the last piece end is npos and substr takes the rest, so "a\nb" gives two
  // lines.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(score::code_points(text.substr(start, end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::vector<int> widths;
  int widest = 0;
  for (const auto& line : lines) {
    int w = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Width counts advances plus kerning between neighbours only, not ink overhang; the slack
      // below covers that.
      w += glyph(line[i]).advance + (i > 0 ? kerning(line[i - 1], line[i]) : 0);
    }
    widths.push_back(w);
    widest = std::max(widest, w);
  }

  const FT_Size_Metrics& metrics = as_face(face_.get())->size->metrics;
  const int ascender = static_cast<int>(metrics.ascender >> 6);
  const int line_height = static_cast<int>(metrics.height >> 6) + style_.line_spacing;
  const int margin = style_.outline + style_.padding;
  // Glyphs may reach a little past the advance box and above the ascender
  // (accented capitals): a few pixels of slack on every side.
  const int slack = style_.pixel_size / 8;
  const int width = widest + 2 * (margin + slack);
  // The last line adds no spacing. With the default style, margin 7 and slack 6 add 26 pixels to
  // each dimension.
  const int height =
      line_height * static_cast<int>(lines.size()) - style_.line_spacing + 2 * (margin + slack);

  std::vector<std::uint8_t> fill(static_cast<std::size_t>(width) * height, 0);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    // Centres each line, rounding the left offset down.
    int pen = (width - widths[l]) / 2;
    const int baseline = margin + slack + ascender + static_cast<int>(l) * line_height;
    for (std::size_t i = 0; i < lines[l].size(); ++i) {
      if (i > 0) pen += kerning(lines[l][i - 1], lines[l][i]);
      const Glyph& g = glyph(lines[l][i]);
      for (int y = 0; y < g.rows; ++y) {
        const int row = baseline - g.top + y;
        if (row < 0 || row >= height) continue;
        for (int x = 0; x < g.width; ++x) {
          const int col = pen + g.left + x;
          if (col < 0 || col >= width) continue;
          auto& p = fill[static_cast<std::size_t>(row) * width + col];
          // Taking the maximum keeps overlapping glyph edges from summing past 255.
          p = std::max(p, g.coverage[static_cast<std::size_t>(y) * g.width + x]);
        }
      }
      pen += g.advance;
    }
  }

  // The outline: the fill dilated by a disc of radius r whose last pixel
  // fades with the distance, so that its edge is anti-aliased as well.
  const int r = style_.outline;
  std::vector<std::uint8_t> outline = fill;
  if (r > 0) {
    struct Tap {
      int dx, dy;
      float weight;
    };
    std::vector<Tap> taps;
    // Taps reach r + 1 so that the fading ring is included. With r = 3, offset (3, 1) is 3.16 away
    // and weighs 0.84, and offset (4, 0) weighs 0 and is dropped.
    for (int dy = -r - 1; dy <= r + 1; ++dy) {
      for (int dx = -r - 1; dx <= r + 1; ++dx) {
        const float w = std::clamp(static_cast<float>(r) + 1.0f -
                                       std::hypot(static_cast<float>(dx), static_cast<float>(dy)),
                                   0.0f, 1.0f);
        if (w > 0) taps.push_back({dx, dy, w});
      }
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        float best = 0;
        for (const Tap& t : taps) {
          const int sx = x + t.dx, sy = y + t.dy;
          if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
          // Each outline pixel is the strongest weighted fill within the disc.
          best = std::max(best, t.weight * fill[static_cast<std::size_t>(sy) * width + sx]);
        }
        outline[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(best + 0.5f);
      }
    }
  }

  TextBitmap out;
  out.width = static_cast<std::uint16_t>(width);
  out.height = static_cast<std::uint16_t>(height);
  out.pixels.resize(fill.size());
  for (std::size_t i = 0; i < fill.size(); ++i) {
    const int o = level(outline[i]);
    // The min keeps f <= o, so every id stays below kTextIds.
    const int f = std::min(level(fill[i]), o);
    // o = 15, f = 15 gives 120 + 15 = 135 = kTextIds - 1; no ink gives id 0.
    out.pixels[i] = static_cast<std::uint8_t>(o * (o + 1) / 2 + f);
  }
  // Each line's ink, within the band of rows that belongs to it.
  for (std::size_t l = 0; l < lines.size(); ++l) {
    // Bands meet halfway through the spacing between lines. The first band starts at row 0 and the
    // last ends at height, so the outer margins go to the outer lines.
    const int band_top =
        l == 0 ? 0 : margin + slack + static_cast<int>(l) * line_height - style_.line_spacing / 2;
    const int band_bottom =
        l + 1 == lines.size()
            ? height
            : margin + slack + static_cast<int>(l + 1) * line_height - style_.line_spacing / 2;
    // The box starts inverted (top at the band's end, bottom at its start), so a band without ink
    // keeps top >= bottom.
    TextLineBox box{static_cast<std::uint16_t>(band_bottom), static_cast<std::uint16_t>(band_top)};
    for (int y = band_top; y < band_bottom; ++y) {
      const auto row = out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width;
      if (std::any_of(row, row + width, [](std::uint8_t id) { return id != 0; })) {
        box.top = std::min<std::uint16_t>(box.top, static_cast<std::uint16_t>(y));
        box.bottom = static_cast<std::uint16_t>(y + 1);
      }
    }
    out.lines.push_back(box);
  }
  return out;
}

PdsData text_palette(const TextColours& colours, ColorMatrix matrix, double opacity,
                     std::uint8_t id, std::uint8_t version) {
  PdsData palette{id, version, {}};
  const Rgba layers[] = {colours.fill, colours.outline, colours.box};
  for (int o = 0; o < kTextLevels; ++o) {
    for (int f = 0; f <= o; ++f) {
      const double top = kTextLevels - 1;
      // Fill gets f/15, outline (o - f)/15 and box the rest. o = f = 15 is pure fill, and id 0 is
      // pure box.
      const double weights[] = {f / top, (o - f) / top, 1.0 - o / top};
      double alpha = 0, r = 0, g = 0, b = 0;
      for (int k = 0; k < 3; ++k) {
        const double a = weights[k] * layers[k].a;
        alpha += a;
        r += a * layers[k].r;
        g += a * layers[k].g;
        b += a * layers[k].b;
      }
      Rgba c{};
      // The colour is an alpha-weighted average of straight colours. With zero total alpha the
      // entry stays all zero.
      if (alpha > 0) {
        c = {static_cast<std::uint8_t>(std::lround(r / alpha)),
             static_cast<std::uint8_t>(std::lround(g / alpha)),
             static_cast<std::uint8_t>(std::lround(b / alpha)),
             static_cast<std::uint8_t>(std::lround(std::clamp(alpha * opacity, 0.0, 255.0)))};
      }
      PaletteEntry entry = cli::entry_for(c, matrix);
      // Ids rise by one per inner step, so the entries are pushed in id order, from 0 to kTextIds
      // - 1.
      entry.id = static_cast<std::uint8_t>(o * (o + 1) / 2 + f);
      palette.entries.push_back(entry);
    }
  }
  return palette;
}

}  // namespace capsift::synth
