// Decoding a display set: its segments' payloads read into the composition,
// the windows, the palettes (as stored and as RGBA) and the objects, each
// reassembled from its fragments and run-length decoded into one palette id
// per pixel. The mirror of DisplaySetBuilder.
//
//   DecodedDisplaySet d = capsift::decode(set);
//   for (const DecodedObject& o : d.objects)
//     if (o.decoded) draw(o.pixels, *o.width, *o.height, d.palettes.front().rgba);
//
// Decoding never fails: a payload that cannot be read is left out (the
// composition is then absent), and an object whose bitmap cannot be decoded
// has `decoded` false.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "capsift/display_set.hpp"
#include "capsift/export.hpp"
#include "capsift/payload.hpp"

namespace capsift {

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The YCbCr matrix of a palette: Blu-ray HD video (720 lines and more) uses
// BT.709, SD video BT.601. Both in limited range (Y 16..235, Cb/Cr
// 16..240, centred on 128).
enum class ColorMatrix : std::uint8_t { Bt601, Bt709 };

CAPSIFT_API ColorMatrix color_matrix_for_height(std::uint16_t video_height);

// Each entry id's colour (alpha as stored); ids the palette does not define
// are transparent black. A later entry with the same id wins.
CAPSIFT_API std::array<Rgba, 256> palette_rgba(const PdsData& palette, ColorMatrix matrix);

struct DecodedWindow {
  WindowDefinition window;
  std::size_t segment = 0;  // index of its WDS in DisplaySet::segments
};

struct DecodedPalette {
  PdsData palette;  // id, version and the entries as stored (Y, Cr, Cb, alpha)
  std::array<Rgba, 256> rgba{};
  std::size_t segment = 0;  // index of its PDS
};

struct DecodedObject {
  std::uint16_t id = 0;
  // From its first fragment: its version, sequence, length and size.
  std::uint8_t version = 0;
  ObjectSequence sequence = ObjectSequence::Complete;
  std::uint32_t data_length = 0;
  std::optional<std::uint16_t> width;
  std::optional<std::uint16_t> height;
  // The indexes of its ODS fragments in DisplaySet::segments, in order.
  std::vector<std::size_t> segments;
  // width x height palette ids, row-major, when `decoded`.
  std::vector<std::uint8_t> pixels;
  bool decoded = false;
};

struct DecodedDisplaySet {
  // The first PCS segment's index, and its payload read (absent when the
  // display set has no PCS or it cannot be read).
  std::optional<std::size_t> composition_segment;
  std::optional<PcsData> composition;
  // Every window of every readable WDS, in segment order.
  std::vector<DecodedWindow> windows;
  // Every readable PDS, in segment order, converted with the matrix of the
  // composition's video height (BT.709 without a composition).
  std::vector<DecodedPalette> palettes;
  // Readable ODS fragments grouped by object id, in order of each id's
  // first fragment.
  std::vector<DecodedObject> objects;
};

CAPSIFT_API DecodedDisplaySet decode(const DisplaySet& set);

// The same, into `out`, reusing its storage: for callers that decode many
// display sets, so that bitmap buffers grow to the largest object once.
CAPSIFT_API void decode_into(const DisplaySet& set, DecodedDisplaySet& out);

}  // namespace capsift
