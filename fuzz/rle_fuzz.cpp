// The run-length decoder on any bytes: the first four give width and height
// (big-endian u16 each), the rest is the coded bitmap. A decoded bitmap of up
// to kRoundTripPixels is re-encoded and decoded again, and finally built into
// a display set, whose object fragments must carry exactly the encoder's
// bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "capsift/builder.hpp"
#include "capsift/payload.hpp"
#include "capsift/rle.hpp"
#include "fuzz_support.hpp"

namespace capsift::fuzz {
namespace {

constexpr std::size_t kRoundTripPixels = std::size_t{1} << 20;

void check_built_object(const std::vector<std::uint8_t>& coded, std::uint16_t width,
                        std::uint16_t height, const std::vector<std::uint8_t>& pixels) {
  auto set = DisplaySetBuilder(90, 0)
                 .pcs(PcsData{width, height, 1, CompositionState::EpochStart, false, 0, {}})
                 .object(ObjectBitmap{7, 0, width, height, pixels})
                 .build();
  require(set.has_value(), "builder refused a bitmap of the right size");
  const auto& segments = set->segments;
  require(segments.size() >= 3, "display set without PCS, ODS and END");
  require(segments.front().segment_type == SegmentType::Pcs, "display set not opened by a PCS");
  require(segments.back().segment_type == SegmentType::End, "display set not closed by an END");

  std::vector<std::uint8_t> joined;
  std::size_t fragments = 0;
  for (const PgsSegment& segment : segments) {
    require(segment.payload.size() <= 0xFFFF, "segment payload beyond 65 535 bytes");
    if (segment.segment_type != SegmentType::Ods) continue;
    const auto ods = segment.parse_ods();
    require(ods.has_value(), "builder wrote an unreadable ODS");
    const bool first = fragments == 0;
    const bool last = joined.size() + ods->data.size() == coded.size();
    const ObjectSequence expected = first && last ? ObjectSequence::Complete
                                    : first       ? ObjectSequence::First
                                    : last        ? ObjectSequence::Last
                                                  : ObjectSequence::Continuation;
    require(ods->sequence == expected, "ODS fragments out of sequence");
    if (first) {
      require(ods->width == width && ods->height == height, "ODS size differs from the object");
      require(ods->data_length == ((coded.size() + 4) & 0xFFFFFF), "ODS data length wrong");
    }
    joined.insert(joined.end(), ods->data.begin(), ods->data.end());
    ++fragments;
  }
  require(joined == coded, "ODS fragments do not join to the coded bitmap");

  DisplaySetAssembler assembler;
  std::optional<DisplaySet> assembled;
  for (const PgsSegment& segment : segments) {
    require(!assembled.has_value(), "assembler completed a display set before its END");
    assembled = assembler.push(segment);
  }
  require(assembled.has_value() && *assembled == *set, "built display set does not reassemble");
}

}  // namespace
}  // namespace capsift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace capsift;
  using fuzz::require;
  if (size < 4) return 0;
  const auto width = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  const auto height = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
  const std::size_t total = std::size_t{width} * height;
  const std::span<const std::uint8_t> coded(data + 4, size - 4);

  const auto pixels = decode_rle(coded, width, height);
  if (!pixels) return 0;  // a run code cut short, or an object beyond the pixel limit
  require(total <= kMaxObjectPixels, "decoded an object beyond kMaxObjectPixels");
  require(pixels->size() == total, "decoded pixels != width x height");
  // The round trips take ten passes over the pixels; beyond a full-HD half
  // frame they would make each run cost a large share of a second and leave
  // the fuzzer little time for anything else, while exercising no code that
  // a smaller object does not.
  if (total > fuzz::kRoundTripPixels) return 0;

  const auto recoded = encode_rle(*pixels, width, height);
  require(recoded.has_value(), "encoder refused a bitmap of the right size");
  require(total != 0 || recoded->empty(), "empty bitmap coded into bytes");
  // At most two bytes per pixel (a lone colour-0 pixel) and an end of line
  // per row.
  require(recoded->size() <= 2 * total + 2 * std::size_t{height}, "coded bitmap too long");
  const auto again = decode_rle(*recoded, width, height);
  require(again.has_value() && *again == *pixels, "encode then decode changed the bitmap");

  fuzz::check_built_object(*recoded, width, height, *pixels);
  return 0;
}
