#include "images/quantise.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace capsift::cli {
namespace {

std::uint32_t pack(Rgba c) {
  return std::uint32_t{c.r} << 24 | std::uint32_t{c.g} << 16 | std::uint32_t{c.b} << 8 | c.a;
}

std::uint8_t channel(std::uint32_t packed, int i) {
  return static_cast<std::uint8_t>(packed >> (24 - 8 * i));
}

struct Weighted {
  std::uint32_t colour;
  std::uint64_t count;
};

struct Box {
  std::size_t begin, end;  // into the colour list
  int channel = 0;         // the widest one
  int range = 0;           // its range
};

void measure(Box& box, const std::vector<Weighted>& colours) {
  box.range = -1;
  for (int c = 0; c < 4; ++c) {
    int lo = 255, hi = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
      const int v = channel(colours[i].colour, c);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (hi - lo > box.range) {
      box.range = hi - lo;
      box.channel = c;
    }
  }
}

// Splits the colours into at most kMaxImportColors boxes.
std::vector<Box> median_cut(std::vector<Weighted>& colours) {
  std::vector<Box> boxes{{0, colours.size()}};
  measure(boxes.front(), colours);
  while (boxes.size() < kMaxImportColors) {
    auto widest = std::ranges::max_element(
        boxes, {}, [](const Box& b) { return b.end - b.begin > 1 ? b.range : -1; });
    if (widest->end - widest->begin < 2 || widest->range <= 0) break;
    Box box = *widest;
    const auto first = colours.begin() + static_cast<std::ptrdiff_t>(box.begin);
    const auto last = colours.begin() + static_cast<std::ptrdiff_t>(box.end);
    std::sort(first, last, [&](const Weighted& a, const Weighted& b) {
      return channel(a.colour, box.channel) < channel(b.colour, box.channel);
    });
    std::uint64_t total = 0;
    for (auto it = first; it != last; ++it) total += it->count;
    std::uint64_t seen = 0;
    std::size_t split = box.begin + 1;
    for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
      seen += colours[i].count;
      split = i + 1;
      if (seen * 2 >= total) break;
    }
    Box low{box.begin, split}, high{split, box.end};
    measure(low, colours);
    measure(high, colours);
    *widest = low;
    boxes.push_back(high);
  }
  return boxes;
}

Rgba mean_colour(const Box& box, const std::vector<Weighted>& colours) {
  std::array<std::uint64_t, 4> sum{};
  std::uint64_t total = 0;
  for (std::size_t i = box.begin; i < box.end; ++i) {
    for (int c = 0; c < 4; ++c) sum[c] += channel(colours[i].colour, c) * colours[i].count;
    total += colours[i].count;
  }
  const auto avg = [&](int c) { return static_cast<std::uint8_t>((sum[c] + total / 2) / total); };
  return {avg(0), avg(1), avg(2), avg(3)};
}

std::uint8_t clamp_byte(long v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
}

// Squared distance of two colours' red, green and blue.
int distance(Rgba a, Rgba b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

bool clipped(Rgba c) {
  return c.r == 0 || c.r == 255 || c.g == 0 || c.g == 255 || c.b == 0 || c.b == 255;
}

// The exact entry for a colour with a channel clipped to 0 or 255, which a
// local search can miss: many values clip alike, and the one that gives the
// other channels lies away from the estimate. Red depends only on Y and Cr,
// blue only on Y and Cb, so for each Y (nearest the estimate first) one
// conversion of 256 entries (Y, i, i) gives every Cr that makes the red and
// every Cb that makes the blue; their pairs are then tried for the green.
std::optional<PaletteEntry> exact_entry(Rgba colour, ColorMatrix matrix, long y0) {
  // Pairs tried per Y: enough for a colour with two clipped channels.
  constexpr std::size_t kMaxPairs = 1024;
  PdsData row;
  PdsData pairs;
  std::vector<std::uint8_t> crs, cbs;
  for (long offset = 0; offset < 512; ++offset) {
    const long y = offset % 2 == 0 ? y0 + offset / 2 : y0 - (offset + 1) / 2;
    if (y < 0 || y > 255) continue;
    row.entries.clear();
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<std::uint8_t>(i);
      row.entries.push_back({v, static_cast<std::uint8_t>(y), v, v, colour.a});
    }
    const auto rgba = palette_rgba(row, matrix);
    crs.clear();
    cbs.clear();
    for (int i = 0; i < 256; ++i) {
      if (rgba[static_cast<std::size_t>(i)].r == colour.r)
        crs.push_back(static_cast<std::uint8_t>(i));
      if (rgba[static_cast<std::size_t>(i)].b == colour.b)
        cbs.push_back(static_cast<std::uint8_t>(i));
    }
    std::size_t tried = 0;
    for (std::size_t a = 0; a < crs.size() && tried < kMaxPairs; ++a) {
      for (std::size_t b = 0; b < cbs.size() && tried < kMaxPairs; ++b, ++tried) {
        pairs.entries.push_back({static_cast<std::uint8_t>(pairs.entries.size()),
                                 static_cast<std::uint8_t>(y), crs[a], cbs[b], colour.a});
        const bool last = a + 1 == crs.size() && b + 1 == cbs.size();
        if (pairs.entries.size() < 256 && !last && tried + 1 < kMaxPairs) continue;
        const auto got = palette_rgba(pairs, matrix);
        for (const PaletteEntry& e : pairs.entries) {
          if (got[e.id] == colour) {
            PaletteEntry found = e;
            found.id = 0;
            return found;
          }
        }
        pairs.entries.clear();
      }
    }
    pairs.entries.clear();
  }
  return std::nullopt;
}

}  // namespace

PaletteEntry entry_for(Rgba colour, ColorMatrix matrix) {
  // Limited-range R'G'B' to YCbCr: the inverse of the matrix palette_rgba uses.
  const double kr = matrix == ColorMatrix::Bt709 ? 0.2126 : 0.299;
  const double kb = matrix == ColorMatrix::Bt709 ? 0.0722 : 0.114;
  const double kg = 1.0 - kr - kb;
  const double r = colour.r / 255.0, g = colour.g / 255.0, b = colour.b / 255.0;
  const double y = kr * r + kg * g + kb * b;
  const long y0 = std::lround(16 + 219 * y);
  const long cb0 = std::lround(128 + 224 * (b - y) / (2 * (1 - kb)));
  const long cr0 = std::lround(128 + 224 * (r - y) / (2 * (1 - kr)));

  // A pattern search from that estimate: each round converts the current
  // value and its 26 neighbours at five step sizes in one palette, and moves
  // to the nearest colour while that gets nearer. Colours whose channels
  // were clipped to 0 or 255 lie far from the estimate; the search walks
  // there along the clipped directions.
  struct Point {
    long y, cb, cr;
  };
  Point at{y0, cb0, cr0};
  const auto entry = [&](const Point& p, std::size_t id) {
    return PaletteEntry{static_cast<std::uint8_t>(id), clamp_byte(p.y), clamp_byte(p.cr),
                        clamp_byte(p.cb), colour.a};
  };
  PdsData candidates;
  std::vector<Point> points;
  int best_distance = INT32_MAX;
  for (int round = 0; round < 256 && best_distance != 0; ++round) {
    candidates.entries.clear();
    points.clear();
    points.push_back(at);
    for (const long step : {1L, 2L, 4L, 8L, 16L}) {
      for (long dy = -1; dy <= 1; ++dy) {
        for (long dcb = -1; dcb <= 1; ++dcb) {
          for (long dcr = -1; dcr <= 1; ++dcr) {
            if (dy != 0 || dcb != 0 || dcr != 0) {
              points.push_back({at.y + dy * step, at.cb + dcb * step, at.cr + dcr * step});
            }
          }
        }
      }
    }
    for (std::size_t i = 0; i < points.size(); ++i)
      candidates.entries.push_back(entry(points[i], i));
    const auto rgba = palette_rgba(candidates, matrix);
    std::size_t nearest = 0;
    int nearest_distance = distance(rgba[0], colour);
    for (std::size_t i = 1; i < points.size(); ++i) {
      const int d = distance(rgba[i], colour);
      if (d < nearest_distance) {
        nearest_distance = d;
        nearest = i;
      }
    }
    if (nearest_distance >= best_distance) break;
    best_distance = nearest_distance;
    at = {clamp_byte(points[nearest].y), clamp_byte(points[nearest].cb),
          clamp_byte(points[nearest].cr)};
  }
  if (best_distance == 0 || !clipped(colour)) return entry(at, 0);
  if (const auto exact = exact_entry(colour, matrix, y0)) return *exact;
  return entry(at, 0);
}

QuantisedPixels quantise(std::span<const Rgba> pixels, ColorMatrix matrix) {
  std::unordered_map<std::uint32_t, std::uint32_t> index;  // colour -> place in `colours`
  std::vector<Weighted> colours;
  for (const Rgba& p : pixels) {
    const auto [it, added] = index.try_emplace(pack(p), static_cast<std::uint32_t>(colours.size()));
    if (added) colours.push_back({it->first, 0});
    ++colours[it->second].count;
  }

  QuantisedPixels out;
  std::vector<Rgba> palette;
  if (colours.size() <= kMaxImportColors) {
    for (const Weighted& w : colours) {
      palette.push_back(
          {channel(w.colour, 0), channel(w.colour, 1), channel(w.colour, 2), channel(w.colour, 3)});
    }
  } else {
    const std::vector<Box> boxes = median_cut(colours);
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      palette.push_back(mean_colour(boxes[b], colours));
      for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
        index[colours[i].colour] = static_cast<std::uint32_t>(b);
      }
    }
  }
  for (std::size_t i = 0; i < palette.size(); ++i) {
    PaletteEntry e = entry_for(palette[i], matrix);
    e.id = static_cast<std::uint8_t>(i);
    out.palette.entries.push_back(e);
  }
  out.ids.resize(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    out.ids[i] = static_cast<std::uint8_t>(index[pack(pixels[i])]);
  }
  return out;
}

}  // namespace capsift::cli
