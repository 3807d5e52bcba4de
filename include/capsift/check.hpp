// The stream checker: what is wrong with a PGS stream before a player shows
// it. Real collections hold streams that muxers, rippers and editors have
// damaged or never made right; a player shows garbage, drops subtitles or
// stalls on them. The checker reads every display set of the selected
// tracks and reports each fault as a Finding, without stopping at the
// first.
//
//   auto report = capsift::check_file("movie.mkv");
//   if (!report) return report.error();          // the check could not run
//   for (const auto& track : report->tracks)
//     for (const auto& f : track.findings) show(f.kind, f.message);
//
// What is checked, with the kind word of each finding (the words are
// stable: scripts match on them):
//
//   framing    segment_size         a segment's size disagrees with its contents
//              unknown_segment      a segment type code no segment has
//              missing_end          a display set without its END segment
//              truncated_segment    the file ends inside a segment
//              trailing_bytes       bytes that are not a segment
//   structure  outside_display_set  a segment before any PCS or after an END
//              several_wds          more than one WDS in a display set
//              bad_value            a composition state or fragment position
//                                   byte no segment may hold
//   epoch      undefined_object     a composition shows an object its epoch
//                                   has not defined
//              undefined_palette    ... a palette its epoch has not defined
//              undefined_window     ... a window its epoch has not defined
//              object_version       an object redefined by a Normal
//                                   composition with the same version
//              palette_update_with_objects
//                                   a palette-only update that carries
//                                   windows or objects
//   geometry   window_outside_video, object_outside_video,
//              object_outside_window, crop_outside_object,
//              too_many_windows (more than 2), too_many_objects (more than 2),
//              window_overlap (two windows of a WDS share pixels)
//   objects    incomplete_object    fragments missing, out of order, or
//                                   their coded length not the declared one
//              object_data          run-length data that does not decode to
//                                   exactly width x height pixels
//              object_size          a width or height of 0 or above 4096
//   times      pts_order            a display set not later than the one
//                                   before it
//              dts_after_pts        a segment decoded after it is shown
//
// Framing is seen whole only in .sup files, which the checker walks segment
// by segment itself. In Matroska and transport streams the container frames
// the segments, and the readers already pass over what they cannot frame
// (an unknown type inside a block, a display set cut off by the next PCS);
// there the checker sees the display sets the Extractor delivers, a
// missing END only on a track's last one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capsift/byte_source.hpp"
#include "capsift/display_set.hpp"
#include "capsift/error.hpp"
#include "capsift/export.hpp"
#include "capsift/payload.hpp"
#include "capsift/types.hpp"

namespace capsift {

enum class FindingKind : std::uint8_t {
  SegmentSize,
  UnknownSegment,
  MissingEnd,
  TruncatedSegment,
  TrailingBytes,
  OutsideDisplaySet,
  SeveralWds,
  BadValue,
  UndefinedObject,
  UndefinedPalette,
  UndefinedWindow,
  ObjectVersion,
  PaletteUpdateWithObjects,
  WindowOutsideVideo,
  ObjectOutsideVideo,
  ObjectOutsideWindow,
  CropOutsideObject,
  TooManyWindows,
  TooManyObjects,
  IncompleteObject,
  ObjectData,
  ObjectSize,
  PtsOrder,
  DtsAfterPts,
  WindowOverlap,
};

// The kind's stable word, as listed above ("undefined_object").
CAPSIFT_API std::string_view kind_word(FindingKind kind);

// Whether two windows share a pixel: a composition's windows must not, as
// a decoder draws and clears each one on its own.
CAPSIFT_API bool windows_overlap(const WindowDefinition& a, const WindowDefinition& b);

struct Finding {
  FindingKind kind = FindingKind::SegmentSize;
  // The display set's index in its track, from 0, counting every display
  // set the check met; absent for bytes outside any display set.
  std::optional<std::uint64_t> index;
  // The display set's PTS (or the stray segment's), 90 kHz ticks; absent
  // where there is no time stamp (bytes that are not a segment).
  std::optional<std::uint64_t> pts;
  std::string message;  // one line, no final full stop

  std::optional<double> pts_ms() const {
    return pts ? std::optional<double>(static_cast<double>(*pts) / 90.0) : std::nullopt;
  }
  friend bool operator==(const Finding&, const Finding&) = default;
};

// The rules that apply to one track's display sets in order, with the
// state they need: the windows, palettes and objects the current epoch has
// defined, and the time of the display set before.
class CAPSIFT_API DisplaySetChecker {
 public:
  DisplaySetChecker();
  ~DisplaySetChecker();
  DisplaySetChecker(DisplaySetChecker&&) noexcept;
  DisplaySetChecker& operator=(DisplaySetChecker&&) noexcept;

  // Checks the next display set of the track (index: its position, from
  // 0) and appends what it finds to `out`. A display set without an END is
  // reported as missing_end.
  void check(const DisplaySet& set, std::uint64_t index, std::vector<Finding>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct TrackCheck {
  std::uint32_t track_id = 0;
  std::uint64_t display_sets = 0;  // display sets checked
  std::vector<Finding> findings;   // in stream order
  // Findings past kMaxFindingsPerTrack, or past kMaxFindingsKept for the
  // whole file (limits.hpp), counted, not kept.
  std::uint64_t findings_not_kept = 0;

  std::uint64_t finding_count() const { return findings.size() + findings_not_kept; }
};

struct CAPSIFT_API CheckReport {
  ContainerFormat container = ContainerFormat::Sup;
  std::vector<TrackCheck> tracks;  // every selected track, container order

  std::uint64_t finding_count() const;
};

// Checks every display set of the selected tracks (every PGS track when
// `tracks` is empty; an id the file does not have selects nothing). Fails
// only when the check cannot go on: the file cannot be opened or read, or
// its container cannot be read at all. Damage a reader stops at in the
// middle of a Matroska or transport-stream file ends the check with that
// error; a .sup file is checked to its end whatever it holds.
CAPSIFT_API Result<CheckReport> check_file(const std::filesystem::path& path,
                                           const std::vector<std::uint32_t>& tracks = {});
// check_file over bytes from `source` (capsift/byte_source.hpp): a
// container file's bytes, never a playlist or a disc folder.
CAPSIFT_API Result<CheckReport> check_source(std::shared_ptr<const ByteSource> source,
                                             const std::vector<std::uint32_t>& tracks = {});

}  // namespace capsift
