#include <numeric>

#include "capsift/check.hpp"

namespace capsift {

std::string_view kind_word(FindingKind kind) {
  switch (kind) {
    case FindingKind::SegmentSize:
      return "segment_size";
    case FindingKind::UnknownSegment:
      return "unknown_segment";
    case FindingKind::MissingEnd:
      return "missing_end";
    case FindingKind::TruncatedSegment:
      return "truncated_segment";
    case FindingKind::TrailingBytes:
      return "trailing_bytes";
    case FindingKind::OutsideDisplaySet:
      return "outside_display_set";
    case FindingKind::SeveralWds:
      return "several_wds";
    case FindingKind::BadValue:
      return "bad_value";
    case FindingKind::UndefinedObject:
      return "undefined_object";
    case FindingKind::UndefinedPalette:
      return "undefined_palette";
    case FindingKind::UndefinedWindow:
      return "undefined_window";
    case FindingKind::ObjectVersion:
      return "object_version";
    case FindingKind::PaletteUpdateWithObjects:
      return "palette_update_with_objects";
    case FindingKind::WindowOutsideVideo:
      return "window_outside_video";
    case FindingKind::ObjectOutsideVideo:
      return "object_outside_video";
    case FindingKind::ObjectOutsideWindow:
      return "object_outside_window";
    case FindingKind::CropOutsideObject:
      return "crop_outside_object";
    case FindingKind::TooManyWindows:
      return "too_many_windows";
    case FindingKind::TooManyObjects:
      return "too_many_objects";
    case FindingKind::IncompleteObject:
      return "incomplete_object";
    case FindingKind::ObjectData:
      return "object_data";
    case FindingKind::ObjectSize:
      return "object_size";
    case FindingKind::PtsOrder:
      return "pts_order";
    case FindingKind::DtsAfterPts:
      return "dts_after_pts";
    case FindingKind::WindowOverlap:
      return "window_overlap";
  }
  return "unknown";
}

bool windows_overlap(const WindowDefinition& a, const WindowDefinition& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::uint64_t CheckReport::finding_count() const {
  return std::accumulate(
      tracks.begin(), tracks.end(), std::uint64_t{0},
      [](std::uint64_t n, const TrackCheck& t) { return n + t.finding_count(); });
}

}  // namespace capsift
