/*
 * Turns a display set's raw segments into decoded form: the first PCS, each readable window and
 * palette with its segment index, and every object's bitmap. Palettes get RGBA colours through a
 * matrix chosen from the PCS video height. decode_into clears and refills a caller-owned result,
 * so object storage is reused across sets; decode is its one-shot form. Windows, palettes and
 * fragments that do not parse are skipped without error.
 */
#include "capsift/decode.hpp"

#include <algorithm>
#include <cmath>

#include "bytes/endian.hpp"
#include "capsift/rle.hpp"

namespace capsift {
namespace {

// Limited-range YCbCr to R'G'B' (ITU-R BT.601 and BT.709): Y is scaled
// from 16..235 and Cb/Cr from 16..240 around 128.
struct Coefficients {
  double r_cr, g_cb, g_cr, b_cb;
};
constexpr Coefficients kBt601{1.596, 0.392, 0.813, 2.017};
constexpr Coefficients kBt709{1.793, 0.213, 0.533, 2.112};

std::uint8_t to_byte(double v) {
  // Rounds to nearest, then clamps: -3.2 gives 0 and 260.6 gives 255.
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

Rgba to_rgba(const PaletteEntry& e, const Coefficients& k) {
  // Example: Y 235 with Cb and Cr 128 gives y = 1.164 × 219 ≈ 254.9 and no chroma, so white (255,
  // 255, 255) under either matrix.
  const double y = 1.164 * (e.luminance - 16);
  const double cb = e.cb - 128;
  const double cr = e.cr - 128;
  return {to_byte(y + k.r_cr * cr), to_byte(y - k.g_cb * cb - k.g_cr * cr),
          to_byte(y + k.b_cb * cb), e.alpha};
}

// The run-length coded data of an ODS fragment, as a view into its
// payload; nothing when the fragment cannot be read. With `head`, also its
// header fields.
std::optional<std::span<const std::uint8_t>> fragment_data(std::span<const std::uint8_t> payload,
                                                           DecodedObject* head = nullptr) {
  // The sequence byte at offset 3 must exist; ods_rle_data then finds the coded part for that
  // sequence.
  if (payload.size() < 4) return std::nullopt;
  const auto sequence = object_sequence_from_byte(payload[3]);
  if (!sequence) return std::nullopt;
  const auto coded = ods_rle_data(payload, *sequence);
  if (!coded || head == nullptr) return coded;
  head->id = bytes::load_be16(payload, 0);
  head->version = payload[2];
  head->sequence = *sequence;
  head->data_length = 0;
  head->width.reset();
  head->height.reset();
  // Width and height are read only from a Complete or First fragment. An object first seen through
  // a later fragment has neither and is left undecoded.
  if (*sequence == ObjectSequence::Complete || *sequence == ObjectSequence::First) {
    head->data_length = bytes::load_be24(payload, 4);
    head->width = bytes::load_be16(payload, 7);
    head->height = bytes::load_be16(payload, 9);
  }
  return coded;
}

// Groups the readable fragments into objects and decodes each bitmap;
// `coded` is working memory for objects of several fragments.
void decode_objects(const DisplaySet& set, std::vector<DecodedObject>& objects,
                    std::vector<std::uint8_t>& coded) {
  // The first `count` entries of `objects` are this set's objects. Entries from earlier sets are
  // overwritten as new objects appear, and the resize trims the rest.
  std::size_t count = 0;
  for (std::size_t i = 0; i < set.segments.size(); ++i) {
    const PgsSegment& segment = set.segments[i];
    if (segment.segment_type != SegmentType::Ods) continue;
    if (!fragment_data(segment.payload)) continue;
    const std::uint16_t id = bytes::load_be16(segment.payload, 0);
    const auto end = objects.begin() + static_cast<std::ptrdiff_t>(count);
    auto found =
        std::find_if(objects.begin(), end, [&](const DecodedObject& o) { return o.id == id; });
    if (found == end) {
      // A new object: its header comes from this, its first fragment.
      if (count == objects.size()) objects.emplace_back();
      found = objects.begin() + static_cast<std::ptrdiff_t>(count++);
      fragment_data(segment.payload, &*found);
      found->segments.clear();
      found->decoded = false;
    }
    // Fragments are listed in segment order, which is the order their data is joined in.
    found->segments.push_back(i);
  }
  objects.resize(count);

  for (DecodedObject& o : objects) {
    if (!o.width || !o.height) continue;
    // A single fragment is decoded straight from its payload; several are
    // first gathered.
    std::span<const std::uint8_t> data = *fragment_data(set.segments[o.segments[0]].payload);
    if (o.segments.size() > 1) {
      coded.clear();
      for (const std::size_t i : o.segments) {
        const auto piece = *fragment_data(set.segments[i].payload);
        coded.insert(coded.end(), piece.begin(), piece.end());
      }
      data = coded;
    }
    o.decoded = decode_rle_into(data, *o.width, *o.height, o.pixels);
  }
}

}  // namespace

ColorMatrix color_matrix_for_height(std::uint16_t video_height) {
  // 1080 lines give BT.709, and 576 give BT.601.
  return video_height >= 720 ? ColorMatrix::Bt709 : ColorMatrix::Bt601;
}

std::array<Rgba, 256> palette_rgba(const PdsData& palette, ColorMatrix matrix) {
  const Coefficients& k = matrix == ColorMatrix::Bt709 ? kBt709 : kBt601;
  std::array<Rgba, 256> colours{};
  // Ids absent from the palette stay all zero, alpha included; a repeated id keeps its last entry.
  for (const PaletteEntry& e : palette.entries) colours[e.id] = to_rgba(e, k);
  return colours;
}

void decode_into(const DisplaySet& set, DecodedDisplaySet& out) {
  out.composition_segment.reset();
  out.composition.reset();
  out.windows.clear();
  out.palettes.clear();
  for (std::size_t i = 0; i < set.segments.size(); ++i) {
    const PgsSegment& segment = set.segments[i];
    // The first PCS segment is taken even if it fails to parse. In that case composition is empty
    // and BT.709 is used.
    if (segment.segment_type == SegmentType::Pcs && !out.composition_segment) {
      out.composition_segment = i;
      out.composition = PcsData::parse(segment.payload);
    }
  }
  const ColorMatrix matrix =
      out.composition ? color_matrix_for_height(out.composition->video_height) : ColorMatrix::Bt709;
  // Palettes are converted in a second pass because the matrix needs the PCS, which may come after
  // them.
  for (std::size_t i = 0; i < set.segments.size(); ++i) {
    const PgsSegment& segment = set.segments[i];
    if (segment.segment_type == SegmentType::Wds) {
      if (auto wds = WdsData::parse(segment.payload)) {
        for (const WindowDefinition& w : wds->windows) out.windows.push_back({w, i});
      }
    } else if (segment.segment_type == SegmentType::Pds) {
      if (auto pds = PdsData::parse(segment.payload)) {
        const auto rgba = palette_rgba(*pds, matrix);
        out.palettes.push_back({std::move(*pds), rgba, i});
      }
    }
  }
  std::vector<std::uint8_t> coded;
  decode_objects(set, out.objects, coded);
}

DecodedDisplaySet decode(const DisplaySet& set) {
  DecodedDisplaySet out;
  decode_into(set, out);
  return out;
}

}  // namespace capsift
