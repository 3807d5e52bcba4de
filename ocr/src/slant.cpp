/*
 * Measures and removes the slant of a line of text. For each candidate slant, estimate_slant
 * shifts every dark pixel sideways in proportion to its distance from the box's middle row and
 * adds its darkness to that candidate's column projection. The candidate whose projection is
 * sharpest wins. shear_upright applies the same row shifts to the picture itself. shear_room is
 * the sideways margin those shifts need, both inside the projections and around a rendered
 * picture. SlantScratch holds the projections and per-row shifts so that repeated calls reuse
 * their buffers.
 */
#include "slant.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace capsift::ocr {
namespace {

// The +0.5 rounds a quotient that lands just below a whole number; for example, a range of 0.8 in
// steps of 0.1 gives 8.5, then 8, then 9 candidates with both ends included.
constexpr int kCandidates = static_cast<int>((kMostSlant - kLeastSlant) / kSlantStep + 0.5f) + 1;

float candidate(int k) {
  return kLeastSlant + static_cast<float>(k) * kSlantStep;
}

// Ink darker than this counts, weighed by how dark it is.
constexpr std::uint8_t kInkGrey = 128;

}  // namespace

int shear_room(int height) {
  // The shift is largest half a height from the middle row: height 40 at slant 0.3 gives ceil(6) +
  // 1 = 7.
  return static_cast<int>(std::ceil(kMostSlant * static_cast<float>(height) / 2.0f)) + 1;
}

float estimate_slant(const GreyImage& image, PixelBox box, SlantScratch& scratch) {
  box.left = std::max(box.left, 0);
  box.top = std::max(box.top, 0);
  box.right = std::min(box.right, image.width);
  box.bottom = std::min(box.bottom, image.height);
  // A box that lies wholly outside the picture counts as upright.
  if (box.right <= box.left || box.bottom <= box.top) return 0.0f;
  const int pad = shear_room(box.bottom - box.top);
  const auto span = static_cast<std::size_t>(box.right - box.left + 2 * pad);
  // The candidates' projections sit one after another, each `span` columns wide, so column plus
  // shift never leaves its own projection.
  scratch.columns.assign(span * kCandidates, 0);
  scratch.shifts.resize(kCandidates);
  const float middle = static_cast<float>(box.top + box.bottom - 1) / 2.0f;
  int ink_left = box.right, ink_right = box.left;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int k = 0; k < kCandidates; ++k) {
      // The middle row is the pivot. With a positive slant, rows above it move left, which lines
      // up ink that leans to the right.
      scratch.shifts[k] = pad - static_cast<int>(std::lround(candidate(k) * (middle - y)));
    }
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    for (int x = box.left; x < box.right; ++x) {
      if (row[x] >= kInkGrey) continue;
      ink_left = std::min(ink_left, x);
      ink_right = std::max(ink_right, x + 1);
      // Darker ink weighs more: black adds 255 and grey 127 adds 128.
      const std::uint32_t ink = 255u - row[x];
      const int column = x - box.left;
      std::uint32_t* projection = scratch.columns.data();
      for (int k = 0; k < kCandidates; ++k, projection += span) {
        projection[column + scratch.shifts[k]] += ink;
      }
    }
  }
  // Ink narrower than kLeastSlantWidth times the height is too little to judge, and counts as
  // upright.
  if (ink_right - ink_left < kLeastSlantWidth * (box.bottom - box.top)) return 0.0f;
  // The sharpest projection; of equally sharp ones, the least slanted.
  int best = 0;
  std::uint64_t best_score = 0;
  float best_slant = 0.0f;
  for (int k = 0; k < kCandidates; ++k) {
    std::uint64_t score = 0;
    const std::uint32_t* projection = scratch.columns.data() + span * k;
    // Squaring rewards ink gathered in few columns: 10 in one column scores 100, while 5 in each
    // of two scores 50.
    for (std::size_t x = 0; x < span; ++x) score += std::uint64_t{projection[x]} * projection[x];
    const float slant = candidate(k);
    // The k == 0 case seeds the search even when every score is zero.
    if (k == 0 || score > best_score ||
        (score == best_score && std::fabs(slant) < std::fabs(best_slant))) {
      best = k;
      best_score = score;
      best_slant = slant;
    }
  }
  return candidate(best);
}

void shear_upright(GreyImage& image, int top, int bottom, float slant) {
  top = std::max(top, 0);
  bottom = std::min(bottom, image.height);
  const float middle = static_cast<float>(top + bottom - 1) / 2.0f;
  for (int y = top; y < bottom; ++y) {
    // The sign matches estimate_slant's shifts, so a measured slant applied here undoes itself.
    const int shift = -static_cast<int>(std::lround(slant * (middle - y)));
    // A row whose shift is zero, or at least the picture's width, is left as it is.
    if (shift == 0 || std::abs(shift) >= image.width) continue;
    std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    const auto width = static_cast<std::size_t>(image.width);
    const auto by = static_cast<std::size_t>(std::abs(shift));
    if (shift > 0) {
      // Pixels pushed past the edge are lost and the vacated side is filled white, which is why
      // pictures are rendered with shear_room's margin first.
      std::memmove(row + by, row, width - by);
      std::memset(row, 255, by);
    } else {
      std::memmove(row, row + by, width - by);
      std::memset(row + width - by, 255, by);
    }
  }
}

}  // namespace capsift::ocr
