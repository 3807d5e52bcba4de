/*
 * Parses the Cues element into PgsCuePoint entries for the wanted tracks. parse_cues_for_tracks
 * checks the header and walks the CuePoints. parse_cue_point reads each CueTime and hands each
 * CueTrackPositions to parse_track_positions, which fills one entry and keeps it only if its track
 * is wanted. A shared Context counts CuePoints and CueTrackPositions together. Once the count
 * passes kMaxCueEntries the walks stop and the whole result is dropped.
 */
#include "mkv/cues.hpp"

#include <unordered_set>

#include "ebml/element.hpp"
#include "ebml/ids.hpp"

namespace capsift::mkv {

namespace ids = ebml::id;
using ebml::ElementHeader;
using ebml::Visit;

namespace {

// One Context is shared by every level of one parse, so the entry count spans the whole index.
struct Context {
  io::SeekBufReader& reader;
  std::uint64_t data_start;
  // Copied into a set so each entry's track is a single lookup.
  std::unordered_set<std::uint64_t> track_numbers;
  std::size_t entries_read = 0;  // CuePoints and CueTrackPositions so far

  // Counts one more entry; false once there are more than the index may have.
  bool count_entry() { return ++entries_read <= kMaxCueEntries; }
};

Result<void> parse_track_positions(Context& ctx, std::uint64_t size,
                                   std::vector<PgsCuePoint>& entries) {
  // Defaults hold for missing children: track 0, cluster offset 0 and no relative position.
  PgsCuePoint entry;
  std::uint64_t cluster_offset = 0;
  auto walked =
      ebml::walk_children(ctx.reader, size, [&](const ElementHeader& child) -> Result<Visit> {
        // slot picks the field for CueTrack or CueClusterPosition. A relative position goes into
        // the optional instead.
        std::uint64_t* slot = nullptr;
        if (child.id == ids::kCueTrack) slot = &entry.track_number;
        if (child.id == ids::kCueClusterPosition) slot = &cluster_offset;
        // Children other than these three are skipped unread.
        if (child.id != ids::kCueRelativePosition && slot == nullptr) return Visit::Skip;
        auto value = ebml::read_unsigned(ctx.reader, child.id, child.size);
        if (!value) return fail(std::move(value.error()));
        if (slot != nullptr) {
          *slot = *value;
        } else {
          entry.relative_position = *value;
        }
        return Visit::Consumed;
      });
  if (!walked) return walked;
  // The filter runs after the walk because CueTrack may come after the positions. An entry with no
  // CueTrack is kept only if track 0 is wanted.
  if (ctx.track_numbers.contains(entry.track_number)) {
    // Example: data_start 4096 and offset 1000 give an absolute Cluster position of 5096.
    entry.cluster_position = ctx.data_start + cluster_offset;
    entries.push_back(entry);
  }
  return {};
}

// Appends the PGS entries of one CuePoint, each with the CuePoint's time
// (a CueTime after the CueTrackPositions applies to them too).
Result<void> parse_cue_point(Context& ctx, std::uint64_t size, std::vector<PgsCuePoint>& out) {
  // Marks where this CuePoint's entries begin, so only they get its time.
  const std::size_t first = out.size();
  std::uint64_t time = 0;
  auto walked =
      ebml::walk_children(ctx.reader, size, [&](const ElementHeader& child) -> Result<Visit> {
        if (child.id == ids::kCueTime) {
          auto value = ebml::read_unsigned(ctx.reader, child.id, child.size);
          if (!value) return fail(std::move(value.error()));
          time = *value;
          return Visit::Consumed;
        }
        if (child.id == ids::kCueTrackPositions) {
          // The counter has already passed the cap here, so parse_cues_for_tracks will drop
          // everything.
          if (!ctx.count_entry()) return Visit::Stop;
          if (auto r = parse_track_positions(ctx, child.size, out); !r) {
            return fail(std::move(r.error()));
          }
          return Visit::Consumed;
        }
        return Visit::Skip;
      });
  if (!walked) return walked;
  // Applied after the walk, so a CueTime anywhere among the children counts. When there are
  // several, the last wins, and with none the time is 0.
  for (std::size_t i = first; i < out.size(); ++i) out[i].time = time;
  return {};
}

}  // namespace

Result<std::vector<PgsCuePoint>> parse_cues_for_tracks(
    io::SeekBufReader& reader, std::uint64_t cues_position, std::uint64_t data_start,
    std::span<const std::uint64_t> track_numbers) {
  if (auto r = reader.seek_to(cues_position); !r) return fail(std::move(r.error()));
  auto header = ebml::read_element_header(reader);
  if (!header) return fail(std::move(header.error()));
  // Any element other than Cues at this position is an error, not an empty result.
  if (header->id != ids::kCues) return fail(PgsError::invalid_mkv("expected Cues element"));

  Context ctx{reader, data_start, {track_numbers.begin(), track_numbers.end()}};
  std::vector<PgsCuePoint> points;
  auto walked =
      ebml::walk_children(reader, header->size, [&](const ElementHeader& child) -> Result<Visit> {
        if (child.id != ids::kCuePoint) return Visit::Skip;
        // CuePoints count toward the cap as well as their CueTrackPositions.
        if (!ctx.count_entry()) return Visit::Stop;
        if (auto r = parse_cue_point(ctx, child.size, points); !r) {
          return fail(std::move(r.error()));
        }
        return Visit::Consumed;
      });
  if (!walked) return fail(std::move(walked.error()));
  // An index larger than any real file's is not used, not cut short: the
  // entries past the cap may be the only ones naming some blocks.
  if (ctx.entries_read > kMaxCueEntries) return std::vector<PgsCuePoint>{};
  return points;
}

}  // namespace capsift::mkv
