#include "ink_image.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace capsift::ocr {
namespace {

struct Region {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Region region_of(int width, int height, const std::optional<CropRect>& crop) {
  Region r{0, 0, width, height};
  if (crop) {
    r.x0 = std::min<int>(crop->x, width);
    r.y0 = std::min<int>(crop->y, height);
    r.x1 = std::min<int>(crop->x + crop->width, width);
    r.y1 = std::min<int>(crop->y + crop->height, height);
  }
  return r;
}

// Colours compared in the palette's own terms: luma and the two chroma
// differences, each 0..255.
struct Colour {
  float y = 0, cb = 0, cr = 0;
};

float dot(const Colour& a, const Colour& b) {
  return a.y * b.y + a.cb * b.cb + a.cr * b.cr;
}
Colour minus(const Colour& a, const Colour& b) {
  return {a.y - b.y, a.cb - b.cb, a.cr - b.cr};
}

// An entry needs a quarter of the strongest opacity to count as visible:
// weaker ones are the soft edges of glyphs against the video.
bool visible(std::uint8_t alpha, std::uint8_t strongest) {
  return alpha > 0 && 4 * alpha >= strongest;
}

// A colour as far from the surround as this (in the 0..255 units of the
// palette) or more is distinct from it; nearer, the subtitle has one
// colour and its opacity alone draws it.
constexpr float kMinContrast = 48.0f;
// Entries covering less of the visible region than this share are ignored
// when looking for the fill: a few stray pixels must not decide it.
constexpr double kMinFillShare = 0.01;

}  // namespace

InkTable ink_table(std::span<const std::uint8_t> ids, int width, int height,
                   const std::optional<CropRect>& crop, const PdsData& palette) {
  InkTable table;
  table.grey.fill(255);
  const Region r = region_of(width, height, crop);
  if (r.empty() || ids.size() < static_cast<std::size_t>(width) * height) return table;

  std::array<std::uint8_t, 256> alpha{};
  std::array<Colour, 256> colour{};
  for (const PaletteEntry& e : palette.entries) {
    alpha[e.id] = e.alpha;
    colour[e.id] = {float(e.luminance), float(e.cb), float(e.cr)};
  }
  std::array<std::uint32_t, 256> count{};
  for (int y = r.y0; y < r.y1; ++y) {
    const std::uint8_t* row = ids.data() + static_cast<std::size_t>(y) * width;
    for (int x = r.x0; x < r.x1; ++x) ++count[row[x]];
  }
  std::uint8_t strongest = 0;
  for (int id = 0; id < 256; ++id) {
    if (count[id]) strongest = std::max(strongest, alpha[id]);
  }
  if (strongest == 0) return table;
  std::array<bool, 256> shown{};
  for (int id = 0; id < 256; ++id) shown[id] = visible(alpha[id], strongest);

  // The surround: the visible entry that most often meets an invisible
  // pixel or the region's edge.
  std::array<std::uint32_t, 256> touching{};
  for (int y = r.y0; y < r.y1; ++y) {
    const std::uint8_t* row = ids.data() + static_cast<std::size_t>(y) * width;
    const bool edge_row = y == r.y0 || y == r.y1 - 1;
    for (int x = r.x0; x < r.x1; ++x) {
      const std::uint8_t id = row[x];
      if (!shown[id]) continue;
      const bool edge = edge_row || x == r.x0 || x == r.x1 - 1 || !shown[row[x - 1]] ||
                        !shown[row[x + 1]] || !shown[row[x - width]] || !shown[row[x + width]];
      if (edge) ++touching[id];
    }
  }
  const auto surround_id =
      static_cast<std::size_t>(std::ranges::max_element(touching) - touching.begin());
  const Colour surround = colour[surround_id];

  std::uint64_t shown_pixels = 0;
  for (int id = 0; id < 256; ++id) {
    if (shown[id]) shown_pixels += count[id];
  }
  float farthest = 0;
  for (int id = 0; id < 256; ++id) {
    if (!shown[id] || count[id] < kMinFillShare * double(shown_pixels)) continue;
    const Colour d = minus(colour[id], surround);
    farthest = std::max(farthest, std::sqrt(dot(d, d)));
  }
  // The fill: the most common of the entries nearly as far from the
  // surround as the farthest one.
  std::optional<Colour> fill;
  if (farthest >= kMinContrast) {
    std::uint32_t most = 0;
    for (int id = 0; id < 256; ++id) {
      if (!shown[id] || count[id] <= most) continue;
      const Colour d = minus(colour[id], surround);
      if (std::sqrt(dot(d, d)) >= 0.75f * farthest) {
        most = count[id];
        fill = colour[id];
      }
    }
  }

  for (int id = 0; id < 256; ++id) {
    if (!count[id] || alpha[id] == 0) continue;
    float ink = std::min(1.0f, float(alpha[id]) / float(strongest));
    if (fill) {
      const Colour axis = minus(*fill, surround);
      const float along = dot(minus(colour[id], surround), axis) / dot(axis, axis);
      ink *= std::clamp(along, 0.0f, 1.0f);
    }
    table.grey[id] = static_cast<std::uint8_t>(std::lround(255.0f * (1.0f - ink)));
    if (ink >= 0.5f) table.any_ink = true;
  }
  return table;
}

int ink_scale(std::span<const std::uint8_t> ids, int width, int height,
              const std::optional<CropRect>& crop, const InkTable& table) {
  const Region r = region_of(width, height, crop);
  int tallest = 0;
  int run = 0;
  for (int y = r.y0; y < r.y1; ++y) {
    const std::uint8_t* row = ids.data() + static_cast<std::size_t>(y) * width;
    bool inked = false;
    for (int x = r.x0; x < r.x1 && !inked; ++x) inked = table.grey[row[x]] < 128;
    run = inked ? run + 1 : 0;
    tallest = std::max(tallest, run);
  }
  if (tallest == 0 || tallest >= kMinLineHeight) return 1;
  int scale = tallest * 2 >= kMinLineHeight ? 2 : 3;
  const auto pixels = static_cast<std::size_t>(r.x1 - r.x0) * static_cast<std::size_t>(r.y1 - r.y0);
  while (scale > 1 && pixels * scale * scale > kMaxInkPixels) --scale;
  return scale;
}

void render_ink(std::span<const std::uint8_t> ids, int width, int height,
                const std::optional<CropRect>& crop, const InkTable& table, int scale,
                GreyImage& out, int side) {
  const Region r = region_of(width, height, crop);
  const int w = r.empty() ? 0 : r.x1 - r.x0;
  const int h = r.empty() ? 0 : r.y1 - r.y0;
  out.width = w * scale + 2 * (kInkMargin + side);
  out.height = h * scale + 2 * kInkMargin;
  out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, 255);
  if (r.empty()) return;
  const int left = kInkMargin + side;
  if (scale == 1) {
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* src = ids.data() + static_cast<std::size_t>(r.y0 + y) * width + r.x0;
      std::uint8_t* dst =
          out.pixels.data() + static_cast<std::size_t>(kInkMargin + y) * out.width + left;
      for (int x = 0; x < w; ++x) dst[x] = table.grey[src[x]];
    }
    return;
  }
  // Bilinear enlargement, sampling at pixel centres, so that the glyphs'
  // anti-aliased edges stay smooth rather than turning into steps.
  for (int y = 0; y < h * scale; ++y) {
    const float sy = std::clamp((y + 0.5f) / scale - 0.5f, 0.0f, float(h - 1));
    const int y0 = static_cast<int>(sy);
    const int y1 = std::min(y0 + 1, h - 1);
    const float fy = sy - y0;
    const std::uint8_t* row0 = ids.data() + static_cast<std::size_t>(r.y0 + y0) * width + r.x0;
    const std::uint8_t* row1 = ids.data() + static_cast<std::size_t>(r.y0 + y1) * width + r.x0;
    std::uint8_t* dst =
        out.pixels.data() + static_cast<std::size_t>(kInkMargin + y) * out.width + left;
    for (int x = 0; x < w * scale; ++x) {
      const float sx = std::clamp((x + 0.5f) / scale - 0.5f, 0.0f, float(w - 1));
      const int x0 = static_cast<int>(sx);
      const int x1 = std::min(x0 + 1, w - 1);
      const float fx = sx - x0;
      const float top = table.grey[row0[x0]] * (1 - fx) + table.grey[row0[x1]] * fx;
      const float bottom = table.grey[row1[x0]] * (1 - fx) + table.grey[row1[x1]] * fx;
      dst[x] = static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
  }
}

std::uint8_t fill_id(std::span<const std::uint8_t> ids, int width, int height,
                     const std::optional<CropRect>& crop, const InkTable& table, int from, int to) {
  const Region r = region_of(width, height, crop);
  if (r.empty() || ids.size() < static_cast<std::size_t>(width) * height) return 0;
  std::array<std::uint32_t, 256> count{};
  for (int y = std::max(r.y0, r.y0 + from); y < std::min(r.y1, r.y0 + to); ++y) {
    const std::uint8_t* row = ids.data() + static_cast<std::size_t>(y) * width;
    for (int x = r.x0; x < r.x1; ++x) ++count[row[x]];
  }
  // The strongest ink present, then the most used id that has it.
  int darkest = 255;
  for (int id = 0; id < 256; ++id) {
    if (count[id]) darkest = std::min<int>(darkest, table.grey[id]);
  }
  if (darkest >= 128) return 0;
  std::size_t best = 0;
  std::uint32_t most = 0;
  for (std::size_t id = 0; id < 256; ++id) {
    if (table.grey[id] <= darkest + 32 && count[id] > most) {
      best = id;
      most = count[id];
    }
  }
  return static_cast<std::uint8_t>(best);
}

void ink_bands(const GreyImage& image, std::vector<InkBand>& out) {
  out.clear();
  bool in_band = false;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    const bool inked = std::any_of(row, row + image.width, [](std::uint8_t g) { return g < 128; });
    if (inked && !in_band) out.push_back({y, y + 1});
    if (inked) out.back().bottom = y + 1;
    in_band = inked;
  }
  int tallest = 0;
  for (const InkBand& b : out) tallest = std::max(tallest, b.bottom - b.top);
  for (std::size_t i = 0; i < out.size() && out.size() > 1;) {
    if (3 * (out[i].bottom - out[i].top) >= tallest) {
      ++i;
      continue;
    }
    // Join the nearer neighbour (the one below when it is as near).
    const int above = i > 0 ? out[i].top - out[i - 1].bottom : image.height;
    const int below = i + 1 < out.size() ? out[i + 1].top - out[i].bottom : image.height;
    const std::size_t into = below <= above ? i + 1 : i - 1;
    out[into].top = std::min(out[into].top, out[i].top);
    out[into].bottom = std::max(out[into].bottom, out[i].bottom);
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
    if (into < i) i = into;
  }
}

}  // namespace capsift::ocr
