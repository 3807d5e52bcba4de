// Subtitle text drawn into PGS object bitmaps, for streams whose words are
// known: the OCR fixture and the OCR benchmark's streams.
//
// A TextRasteriser lays out UTF-8 lines (separated by '\n'), each centred,
// with a FreeType font, and gives one palette id per pixel. Every pixel
// carries two anti-aliased coverages, quantised to kTextLevels levels: the
// glyph fill f and the outline o (the fill's coverage dilated by a disc of
// the outline width, with a soft one-pixel edge), so o >= f. Its id is
//
//   id = o * (o + 1) / 2 + f        (0 <= f <= o < kTextLevels)
//
// and id 0 (no ink) is the background. text_palette() gives each id the
// colour of fill over outline over background in those proportions, so one
// bitmap serves every colour scheme and every step of a fade.
//
// Built only where FreeType is found (Debian: libfreetype-dev); the font the
// generators use is DejaVu Sans Bold (fonts-dejavu-core).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/decode.hpp"
#include "capsift/payload.hpp"

namespace capsift::synth {

inline constexpr int kTextLevels = 16;
// Palette ids a text bitmap uses: 0 to kTextIds - 1.
inline constexpr int kTextIds = kTextLevels * (kTextLevels + 1) / 2;

inline constexpr const char* kDejaVuSansBold =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct TextStyle {
  int pixel_size = 52;    // the font's em in pixels
  int outline = 3;        // outline width in pixels; 0 draws the fill alone
  int padding = 4;        // background margin around the outlined text
  int line_spacing = 10;  // extra pixels between lines, so that lines can be cropped apart
  // Oblique type: each glyph sheared right by this many pixels per pixel of
  // height (FreeType's transform); 0.2, about 11 degrees, is a usual
  // oblique font's slant.
  double slant = 0.0;
};

// Straight (not premultiplied) colours; a box with alpha 0 is no box, and
// the background is then transparent.
struct TextColours {
  Rgba fill;
  Rgba outline;
  Rgba box;
};

struct TextLineBox {
  std::uint16_t top = 0;     // first row with ink (fill or outline)
  std::uint16_t bottom = 0;  // one past the last
};

struct TextBitmap {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height palette ids, row-major
  std::vector<TextLineBox> lines;    // one per line, top to bottom
};

class TextRasteriser {
 public:
  // Nothing but a message when FreeType or the font cannot be loaded.
  static std::expected<TextRasteriser, std::string> open(const std::string& font_path,
                                                         TextStyle style);

  // `text`: lines separated by '\n' (each non-empty); invalid UTF-8 bytes
  // are drawn as U+FFFD. Glyphs are cached, so render is not const.
  TextBitmap render(std::string_view text);

  const TextStyle& style() const { return style_; }
  // The outline width of later renders (the glyphs do not depend on it).
  void set_outline(int width) { style_.outline = width; }

 private:
  struct Glyph {
    int left = 0, top = 0, advance = 0;  // pixels
    int width = 0, rows = 0;
    std::vector<std::uint8_t> coverage;
  };
  struct FaceDeleter {
    void operator()(void* face) const;
  };
  struct LibraryDeleter {
    void operator()(void* library) const;
  };

  TextRasteriser(TextStyle style) : style_(style) {}
  const Glyph& glyph(char32_t code_point);
  int kerning(char32_t left, char32_t right) const;

  TextStyle style_;
  std::unique_ptr<void, LibraryDeleter> library_;
  std::unique_ptr<void, FaceDeleter> face_;  // released before library_
  std::map<char32_t, Glyph> glyphs_;
};

// The palette of a text bitmap (ids 0 to kTextIds - 1) in `colours`, every
// alpha scaled by `opacity` (0 to 1: a fade's steps), in the YCbCr of
// `matrix`.
PdsData text_palette(const TextColours& colours, ColorMatrix matrix, double opacity = 1.0,
                     std::uint8_t id = 0, std::uint8_t version = 0);

}  // namespace capsift::synth
