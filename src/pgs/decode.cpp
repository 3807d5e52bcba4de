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
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

Rgba to_rgba(const PaletteEntry& e, const Coefficients& k) {
  const double y = 1.164 * (e.luminance - 16);
  const double cb = e.cb - 128;
  const double cr = e.cr - 128;
  return {to_byte(y + k.r_cr * cr), to_byte(y - k.g_cb * cb - k.g_cr * cr),
          to_byte(y + k.b_cb * cb), e.alpha};
}

// An ODS fragment's header read in place (the coded data stays a view).
struct Fragment {
  std::uint16_t id = 0;
  std::uint8_t version = 0;
  ObjectSequence sequence = ObjectSequence::Complete;
  std::uint32_t data_length = 0;
  std::optional<std::uint16_t> width;
  std::optional<std::uint16_t> height;
  std::span<const std::uint8_t> coded;
};

std::optional<Fragment> read_fragment(std::span<const std::uint8_t> payload) {
  if (payload.size() < 4) return std::nullopt;
  const auto sequence = object_sequence_from_byte(payload[3]);
  if (!sequence) return std::nullopt;
  const auto coded = ods_rle_data(payload, *sequence);
  if (!coded) return std::nullopt;
  Fragment f;
  f.id = bytes::load_be16(payload, 0);
  f.version = payload[2];
  f.sequence = *sequence;
  f.coded = *coded;
  if (*sequence == ObjectSequence::Complete || *sequence == ObjectSequence::First) {
    f.data_length = bytes::load_be24(payload, 4);
    f.width = bytes::load_be16(payload, 7);
    f.height = bytes::load_be16(payload, 9);
  }
  return f;
}

// Groups the readable fragments into objects and decodes each bitmap;
// `coded` is working memory for objects of several fragments.
void decode_objects(const DisplaySet& set, std::vector<DecodedObject>& objects,
                    std::vector<std::uint8_t>& coded) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < set.segments.size(); ++i) {
    const PgsSegment& segment = set.segments[i];
    if (segment.segment_type != SegmentType::Ods) continue;
    const auto f = read_fragment(segment.payload);
    if (!f) continue;
    auto found = std::find_if(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(count),
                              [&](const DecodedObject& o) { return o.id == f->id; });
    if (found == objects.begin() + static_cast<std::ptrdiff_t>(count)) {
      if (count == objects.size()) objects.emplace_back();
      DecodedObject& o = objects[count++];
      o.id = f->id;
      o.version = f->version;
      o.sequence = f->sequence;
      o.data_length = f->data_length;
      o.width = f->width;
      o.height = f->height;
      o.segments.clear();
      o.decoded = false;
      found = objects.begin() + static_cast<std::ptrdiff_t>(count - 1);
    }
    found->segments.push_back(i);
  }
  objects.resize(count);

  for (DecodedObject& o : objects) {
    if (!o.width || !o.height) continue;
    // A single fragment is decoded straight from its payload; several are
    // first gathered.
    std::span<const std::uint8_t> data = read_fragment(set.segments[o.segments[0]].payload)->coded;
    if (o.segments.size() > 1) {
      coded.clear();
      for (const std::size_t i : o.segments) {
        const auto piece = read_fragment(set.segments[i].payload)->coded;
        coded.insert(coded.end(), piece.begin(), piece.end());
      }
      data = coded;
    }
    o.decoded = decode_rle_into(data, *o.width, *o.height, o.pixels);
  }
}

}  // namespace

ColorMatrix color_matrix_for_height(std::uint16_t video_height) {
  return video_height >= 720 ? ColorMatrix::Bt709 : ColorMatrix::Bt601;
}

std::array<Rgba, 256> palette_rgba(const PdsData& palette, ColorMatrix matrix) {
  const Coefficients& k = matrix == ColorMatrix::Bt709 ? kBt709 : kBt601;
  std::array<Rgba, 256> colours{};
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
    if (segment.segment_type == SegmentType::Pcs && !out.composition_segment) {
      out.composition_segment = i;
      out.composition = PcsData::parse(segment.payload);
    }
  }
  const ColorMatrix matrix =
      out.composition ? color_matrix_for_height(out.composition->video_height) : ColorMatrix::Bt709;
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
