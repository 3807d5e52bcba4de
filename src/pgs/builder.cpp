/*
 * Assembles a display set's segments in a fixed order: PCS, WDS if set, each palette, each
 * object's ODS fragments, then an end segment. The setters take and return the builder by rvalue,
 * so a chain of them ends in build(). There, objects are run-length coded and split into
 * fragments.
 */
#include "capsift/builder.hpp"

#include <span>
#include <string>
#include <utility>

#include "capsift/rle.hpp"

namespace capsift {

namespace {

// The ODS payload of one fragment: the header OdsData writes, then the
// fragment's slice of the coded data, copied once.
std::vector<std::uint8_t> ods_payload(const ObjectBitmap& object, ObjectSequence sequence,
                                      std::size_t coded_length,
                                      std::span<const std::uint8_t> slice) {
  OdsData header{object.id, object.version, sequence, 0, {}, {}, {}};
  // Only a Complete or First fragment carries length and size. data_length counts the whole coded
  // object plus 4, not just this fragment, so 1000 coded bytes give 1004.
  if (sequence == ObjectSequence::Complete || sequence == ObjectSequence::First) {
    header.data_length = static_cast<std::uint32_t>(coded_length + 4);
    header.width = object.width;
    header.height = object.height;
  }
  std::vector<std::uint8_t> payload = header.to_bytes();
  payload.reserve(payload.size() + slice.size());
  payload.insert(payload.end(), slice.begin(), slice.end());
  return payload;
}

}  // namespace

DisplaySetBuilder DisplaySetBuilder::pcs(PcsData pcs) && {
  pcs_ = std::move(pcs);
  return std::move(*this);
}

DisplaySetBuilder DisplaySetBuilder::wds(WdsData wds) && {
  wds_ = std::move(wds);
  return std::move(*this);
}

DisplaySetBuilder DisplaySetBuilder::palette(PdsData palette) && {
  palettes_.push_back(std::move(palette));
  return std::move(*this);
}

DisplaySetBuilder DisplaySetBuilder::object(ObjectBitmap object) && {
  objects_.push_back(std::move(object));
  return std::move(*this);
}

Result<DisplaySet> DisplaySetBuilder::build() && {
  if (!pcs_) return fail(PgsError::encoding_error("DisplaySet requires a PCS"));

  std::vector<PgsSegment> segments;
  // Reserves one slot per part plus the PCS and end segment; objects split into several fragments
  // grow the vector further.
  segments.reserve(2 + (wds_ ? 1 : 0) + palettes_.size() + objects_.size());
  const auto add = [&](SegmentType type, std::vector<std::uint8_t> payload) {
    // Every segment carries the builder's pts_ and dts_.
    segments.push_back(PgsSegment{std::move(payload), pts_, dts_, type});
  };

  add(SegmentType::Pcs, pcs_->to_bytes());
  if (wds_) add(SegmentType::Wds, wds_->to_bytes());
  for (const auto& palette : palettes_) add(SegmentType::Pds, palette.to_bytes());

  for (const auto& object : objects_) {
    const auto coded = encode_rle(object.pixels, object.width, object.height);
    if (!coded) {
      return fail(PgsError::encoding_error(
          "RLE encoding failed for object " + std::to_string(object.id) + " (" +
          std::to_string(object.width) + "x" + std::to_string(object.height) + ", " +
          std::to_string(object.pixels.size()) + " pixels)"));
    }
    const std::span<const std::uint8_t> data(*coded);
    // Take first size F and later size L: F bytes give one Complete fragment, and F + L + 1 give
    // First (F), Continuation (L) and Last (1). F + L bytes give only First and Last.
    if (data.size() <= kOdsFirstFragmentData) {
      add(SegmentType::Ods, ods_payload(object, ObjectSequence::Complete, data.size(), data));
      continue;
    }
    add(SegmentType::Ods,
        ods_payload(object, ObjectSequence::First, data.size(), data.first(kOdsFirstFragmentData)));
    auto rest = data.subspan(kOdsFirstFragmentData);
    for (; rest.size() > kOdsLaterFragmentData; rest = rest.subspan(kOdsLaterFragmentData)) {
      add(SegmentType::Ods, ods_payload(object, ObjectSequence::Continuation, data.size(),
                                        rest.first(kOdsLaterFragmentData)));
    }
    add(SegmentType::Ods, ods_payload(object, ObjectSequence::Last, data.size(), rest));
  }
  add(SegmentType::End, {});

  const std::uint64_t pts = pts_;
  // The second field is pts over 90, e.g. 180000 gives 2000.0; the state comes from the PCS.
  return DisplaySet{std::move(segments), pts, static_cast<double>(pts) / 90.0,
                    pcs_->composition_state};
}

}  // namespace capsift
