#include <algorithm>
#include <span>
#include <string>
#include <unordered_map>

#include "capsift/check.hpp"
#include "capsift/payload.hpp"
#include "check/epoch.hpp"
#include "check/findings.hpp"
#include "check/rle_shape.hpp"
#include "pgs/payload_layout.hpp"

namespace capsift {
namespace {

using check::FindingSink;

// A Blu-ray decoder composes at most two windows and two objects at once.
constexpr std::size_t kMaxWindows = 2;
constexpr std::size_t kMaxObjects = 2;
// The largest object width or height a decoder accepts.
constexpr std::uint16_t kMaxObjectSide = 4096;

using pgs::kCompositionObjectSize;
using pgs::kCropSize;
using pgs::kPaletteEntrySize;
using pgs::kPcsHeaderSize;
using pgs::kPdsHeaderSize;
using pgs::kWindowSize;
constexpr std::size_t kOdsFixedSize = 4;        // id, version, sequence
constexpr std::size_t kOdsLongHeaderSize = 11;  // and length, width, height

std::string num(std::uint64_t v) {
  return std::to_string(v);
}

std::string rect(std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h) {
  return num(w) + "x" + num(h) + " at " + num(x) + "," + num(y);
}

bool inside(std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h, std::uint64_t ox,
            std::uint64_t oy, std::uint64_t ow, std::uint64_t oh) {
  return x >= ox && y >= oy && x + w <= ox + ow && y + h <= oy + oh;
}

// The bytes a PCS payload takes for what its header and flags announce (at
// least that many where the payload ends before an object's flags).
std::size_t pcs_size(std::span<const std::uint8_t> p) {
  std::size_t size = kPcsHeaderSize;
  const std::size_t count = p[10];
  for (std::size_t i = 0; i < count; ++i) {
    if (size + 4 > p.size()) return size + (count - i) * kCompositionObjectSize;
    size += kCompositionObjectSize + ((p[size + 3] & 0x80) ? kCropSize : 0);
  }
  return size;
}

// One object's fragments as the display set carries them.
struct Assembly {
  std::uint8_t version = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t declared = 0;  // coded bytes announced by the first fragment
  std::vector<std::uint8_t> coded;
  bool open = false;  // a First has come, its Last not yet
  bool broken = false;
};

}  // namespace

struct DisplaySetChecker::State {
  check::EpochState epoch;
  std::optional<std::uint64_t> previous_pts;
  std::unordered_map<std::uint16_t, Assembly> assemblies;  // this display set's objects
  std::vector<std::uint16_t> order;                        // ids in order of first fragment

  void check_ods(const PgsSegment& s, FindingSink& sink);
  void finish_objects(CompositionState composition, FindingSink& sink);
};

DisplaySetChecker::DisplaySetChecker() : state_(std::make_unique<State>()) {}
DisplaySetChecker::~DisplaySetChecker() = default;
DisplaySetChecker::DisplaySetChecker(DisplaySetChecker&&) noexcept = default;
DisplaySetChecker& DisplaySetChecker::operator=(DisplaySetChecker&&) noexcept = default;

void DisplaySetChecker::State::check_ods(const PgsSegment& s, FindingSink& sink) {
  const std::span<const std::uint8_t> p = s.payload;
  if (p.size() < kOdsFixedSize) {
    sink.add(FindingKind::SegmentSize,
             "ODS of " + num(p.size()) + " bytes, shorter than its header");
    return;
  }
  const auto sequence = object_sequence_from_byte(p[3]);
  if (!sequence) {
    sink.add(FindingKind::BadValue, "fragment position byte " + check::hex_byte(p[3]) +
                                        " is none of 0x00, 0x40, 0x80, 0xC0");
    return;
  }
  // The header alone is read into fields; the coded data stays a view.
  const auto header = OdsData::parse(p.first(std::min(p.size(), kOdsLongHeaderSize)));
  const auto data = ods_rle_data(p, *sequence);
  if (!header || !data) {
    sink.add(FindingKind::SegmentSize,
             "ODS of " + num(p.size()) + " bytes, shorter than its header");
    return;
  }
  const std::uint16_t id = header->id;
  auto [it, fresh] = assemblies.try_emplace(id);
  if (fresh) order.push_back(id);
  Assembly& a = it->second;
  if (header->width) {
    if (a.open) {
      sink.add(FindingKind::IncompleteObject,
               "object " + num(id) + " starts again before its last fragment");
    }
    a = Assembly{header->version,
                 *header->width,
                 *header->height,
                 header->data_length,
                 {},
                 *sequence == ObjectSequence::First,
                 false};
  } else if (!a.open) {
    if (!a.broken) {
      sink.add(FindingKind::IncompleteObject,
               "object " + num(id) + ": fragment without the first fragment before it");
    }
    a.broken = true;
    return;
  } else if (*sequence == ObjectSequence::Last) {
    a.open = false;
  }
  a.coded.insert(a.coded.end(), data->begin(), data->end());
}

void DisplaySetChecker::State::finish_objects(CompositionState composition, FindingSink& sink) {
  for (const std::uint16_t id : order) {
    Assembly& a = assemblies.at(id);
    if (a.broken) continue;
    if (a.open) {
      sink.add(FindingKind::IncompleteObject, "object " + num(id) + " lacks its last fragment");
      continue;
    }
    // The declared length counts the width and height fields too.
    if (a.declared < 4 || a.declared - 4 != a.coded.size()) {
      sink.add(FindingKind::IncompleteObject,
               "object " + num(id) + " has " + num(a.coded.size()) +
                   " bytes of run-length data, its header declares " +
                   num(a.declared < 4 ? 0 : a.declared - 4));
    }
    if (a.width == 0 || a.height == 0 || a.width > kMaxObjectSide || a.height > kMaxObjectSide) {
      sink.add(FindingKind::ObjectSize, "object " + num(id) + " has width " + num(a.width) +
                                            " and height " + num(a.height) +
                                            ", each must be 1 to 4096");
    } else if (auto fault = check::rle_shape_fault(a.coded, a.width, a.height)) {
      sink.add(FindingKind::ObjectData, "object " + num(id) + ": " + *fault);
    }
    const auto defined = epoch.objects.find(id);
    if (composition == CompositionState::Normal && defined != epoch.objects.end() &&
        defined->second.version == a.version) {
      sink.add(FindingKind::ObjectVersion,
               "object " + num(id) + " is redefined with version " + num(a.version) + " again");
    }
    epoch.objects[id] = check::ObjectShape{a.version, a.width, a.height};
  }
}

void DisplaySetChecker::check(const DisplaySet& set, std::uint64_t index,
                              std::vector<Finding>& out) {
  FindingSink sink(out, index, set.pts);
  State& st = *state_;

  if (st.previous_pts && set.pts <= *st.previous_pts) {
    sink.add(FindingKind::PtsOrder,
             "PTS " + num(set.pts) + " is not after the previous " + num(*st.previous_pts));
  }
  st.previous_pts = set.pts;
  for (const PgsSegment& s : set.segments) {
    if (s.dts > s.pts) {
      sink.add(FindingKind::DtsAfterPts,
               "a segment's DTS " + num(s.dts) + " is after its PTS " + num(s.pts));
      break;
    }
  }
  if (set.segments.empty() || set.segments.back().segment_type != SegmentType::End) {
    sink.add(FindingKind::MissingEnd, "display set without END");
  }

  std::optional<PcsData> pcs;
  if (!set.segments.empty() && set.segments.front().segment_type == SegmentType::Pcs) {
    const auto& p = set.segments.front().payload;
    if (p.size() >= kPcsHeaderSize && !composition_state_from_byte(p[7])) {
      sink.add(FindingKind::BadValue,
               "composition state byte " + check::hex_byte(p[7]) + " is none of 0x00, 0x40, 0x80");
    } else if (p.size() < kPcsHeaderSize || pcs_size(p) != p.size()) {
      sink.add(FindingKind::SegmentSize,
               "PCS of " + num(p.size()) + " bytes, its contents take " +
                   num(p.size() < kPcsHeaderSize ? kPcsHeaderSize : pcs_size(p)));
    }
    pcs = set.segments.front().parse_pcs();
  }
  if (pcs && pcs->composition_state == CompositionState::EpochStart) st.epoch.clear();

  st.assemblies.clear();
  st.order.clear();
  std::size_t wds_count = 0;
  bool has_ods = false;
  for (std::size_t i = 1; i < set.segments.size(); ++i) {
    const PgsSegment& s = set.segments[i];
    const auto& p = s.payload;
    switch (s.segment_type) {
      case SegmentType::Pcs:
        break;
      case SegmentType::End:
        if (!p.empty()) sink.add(FindingKind::SegmentSize, "END of " + num(p.size()) + " bytes");
        break;
      case SegmentType::Wds: {
        if (++wds_count == 2) sink.add(FindingKind::SeveralWds, "more than one WDS");
        if (p.empty() || p.size() != 1 + kWindowSize * p[0]) {
          sink.add(FindingKind::SegmentSize,
                   "WDS of " + num(p.size()) + " bytes" +
                       (p.empty() ? ""
                                  : ", its " + num(p[0]) + " windows take " +
                                        num(1 + kWindowSize * p[0])));
        }
        const auto wds = s.parse_wds();
        if (!wds) break;
        if (wds->windows.size() > kMaxWindows) {
          sink.add(FindingKind::TooManyWindows, num(wds->windows.size()) + " windows, at most 2");
        } else if (wds->windows.size() == 2 && windows_overlap(wds->windows[0], wds->windows[1])) {
          // Past two windows the set is wrong already; pairs among up to
          // 255 would only repeat that.
          const auto& a = wds->windows[0];
          const auto& b = wds->windows[1];
          sink.add(FindingKind::WindowOverlap, "window " + num(a.id) + " (" +
                                                   rect(a.x, a.y, a.width, a.height) +
                                                   ") overlaps window " + num(b.id) + " (" +
                                                   rect(b.x, b.y, b.width, b.height) + ")");
        }
        for (const auto& w : wds->windows) {
          if (pcs &&
              !inside(w.x, w.y, w.width, w.height, 0, 0, pcs->video_width, pcs->video_height)) {
            sink.add(FindingKind::WindowOutsideVideo,
                     "window " + num(w.id) + " (" + rect(w.x, w.y, w.width, w.height) +
                         ") is not inside the " + num(pcs->video_width) + "x" +
                         num(pcs->video_height) + " video");
          }
          st.epoch.windows[w.id] = w;
        }
        break;
      }
      case SegmentType::Pds:
        if (p.size() < kPdsHeaderSize || (p.size() - kPdsHeaderSize) % kPaletteEntrySize != 0) {
          sink.add(FindingKind::SegmentSize,
                   "PDS of " + num(p.size()) + " bytes, not 2 plus whole 5-byte entries");
        }
        if (!p.empty()) st.epoch.palettes[p[0]] = true;
        break;
      case SegmentType::Ods:
        has_ods = true;
        st.check_ods(s, sink);
        break;
    }
  }
  st.finish_objects(pcs ? pcs->composition_state : CompositionState::Normal, sink);
  if (!pcs) return;

  if (pcs->palette_only && has_ods) {
    sink.add(FindingKind::PaletteUpdateWithObjects,
             "palette-only update that carries object definitions");
  }
  if (pcs->objects.size() > kMaxObjects) {
    sink.add(FindingKind::TooManyObjects,
             num(pcs->objects.size()) + " composition objects, at most 2");
  }
  if ((!pcs->objects.empty() || pcs->palette_only) && !st.epoch.palettes[pcs->palette_id]) {
    sink.add(FindingKind::UndefinedPalette,
             "palette " + num(pcs->palette_id) + " is not defined in this epoch");
  }
  for (const CompositionObject& o : pcs->objects) {
    const auto& window = st.epoch.windows[o.window_id];
    if (!window) {
      sink.add(FindingKind::UndefinedWindow, "object " + num(o.object_id) +
                                                 " is placed in window " + num(o.window_id) +
                                                 ", which is not defined in this epoch");
    }
    const auto defined = st.epoch.objects.find(o.object_id);
    if (defined == st.epoch.objects.end()) {
      sink.add(FindingKind::UndefinedObject,
               "object " + num(o.object_id) + " is not defined in this epoch");
      continue;
    }
    const check::ObjectShape& shape = defined->second;
    std::uint64_t w = shape.width, h = shape.height;
    if (o.crop) {
      if (!inside(o.crop->x, o.crop->y, o.crop->width, o.crop->height, 0, 0, shape.width,
                  shape.height)) {
        sink.add(FindingKind::CropOutsideObject,
                 "object " + num(o.object_id) + ": crop " +
                     rect(o.crop->x, o.crop->y, o.crop->width, o.crop->height) +
                     " is not inside its " + num(shape.width) + "x" + num(shape.height));
      }
      w = o.crop->width;
      h = o.crop->height;
    }
    if (!inside(o.x, o.y, w, h, 0, 0, pcs->video_width, pcs->video_height)) {
      sink.add(FindingKind::ObjectOutsideVideo,
               "object " + num(o.object_id) + " (" + rect(o.x, o.y, w, h) + ") is not inside the " +
                   num(pcs->video_width) + "x" + num(pcs->video_height) + " video");
    }
    if (window && !inside(o.x, o.y, w, h, window->x, window->y, window->width, window->height)) {
      sink.add(FindingKind::ObjectOutsideWindow,
               "object " + num(o.object_id) + " (" + rect(o.x, o.y, w, h) +
                   ") is not inside window " + num(window->id) + " (" +
                   rect(window->x, window->y, window->width, window->height) + ")");
    }
  }
}

}  // namespace capsift
