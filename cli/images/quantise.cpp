#include "images/quantise.hpp"

#include <algorithm>
#include <array>
#include <cmath>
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

  PaletteEntry best{0, clamp_byte(y0), clamp_byte(cr0), clamp_byte(cb0), colour.a};
  int best_distance = INT32_MAX;
  // Candidates around the estimate, nearest shells first, 256 to a palette
  // conversion; the first exact one wins.
  for (const long radius : {2L, 8L}) {
    PdsData candidates;
    const auto flush = [&] {
      const auto rgba = palette_rgba(candidates, matrix);
      for (const PaletteEntry& e : candidates.entries) {
        const int d = distance(rgba[e.id], colour);
        if (d < best_distance) {
          best_distance = d;
          best = e;
          best.id = 0;
        }
      }
      candidates.entries.clear();
    };
    for (long dy = -radius; dy <= radius; ++dy) {
      for (long dcb = -radius; dcb <= radius; ++dcb) {
        for (long dcr = -radius; dcr <= radius; ++dcr) {
          const auto id = static_cast<std::uint8_t>(candidates.entries.size());
          candidates.entries.push_back(
              {id, clamp_byte(y0 + dy), clamp_byte(cr0 + dcr), clamp_byte(cb0 + dcb), colour.a});
          if (candidates.entries.size() == 256) flush();
        }
      }
    }
    if (!candidates.entries.empty()) flush();
    if (best_distance == 0) break;
  }
  return best;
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
