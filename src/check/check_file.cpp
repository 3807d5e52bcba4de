#include <utility>

#include "capsift/check.hpp"
#include "capsift/extractor.hpp"
#include "capsift/limits.hpp"
#include "lib/demuxer.hpp"
#include "lib/extractor_access.hpp"

namespace capsift {
namespace {

// Moves `fresh` into the track's findings up to the limits: the track's
// and, counted in `kept` over every track, the file's.
void keep(TrackCheck& track, std::vector<Finding>& fresh, std::size_t& kept) {
  for (Finding& f : fresh) {
    if (track.findings.size() < kMaxFindingsPerTrack && kept < kMaxFindingsKept) {
      track.findings.push_back(std::move(f));
      ++kept;
    } else {
      ++track.findings_not_kept;
    }
  }
  fresh.clear();
}

// The check of what `ex` reads, as check_file describes it.
Result<CheckReport> check_opened(Result<Extractor> ex) {
  if (!ex) return fail(std::move(ex.error()));
  CheckReport report{ex->format(), {}};
  for (const PgsTrackInfo& t : ex->tracks())
    report.tracks.push_back(TrackCheck{t.track_id, 0, {}, 0});
  if (report.tracks.empty()) return report;
  // A container that frames its display sets in a way the reading hides is
  // walked on its own terms, faults and all.
  const lib::DemuxerEntry& entry = lib::ExtractorAccess::container(*ex);
  if (lib::Demuxer* reading = lib::ExtractorAccess::untouched_reading(*ex);
      reading && entry.walk_framing != nullptr) {
    auto walk = entry.walk_framing(*reading);
    if (!walk) return fail(std::move(walk.error()));
    TrackCheck& track = report.tracks.front();
    DisplaySetChecker checker;
    std::vector<Finding> fresh;
    std::size_t kept = 0;
    for (;;) {
      auto set = (*walk)(fresh);
      if (!set) return fail(std::move(set.error()));
      if (*set) checker.check(**set, track.display_sets++, fresh);
      keep(track, fresh, kept);
      if (!*set) return report;
    }
  }
  // A file carries a handful of tracks: a linear search finds each one.
  std::vector<DisplaySetChecker> checkers(report.tracks.size());
  std::vector<Finding> fresh;
  std::size_t kept = 0;
  for (auto& item : *ex) {
    if (!item) return fail(std::move(item.error()));
    for (std::size_t i = 0; i < report.tracks.size(); ++i) {
      TrackCheck& track = report.tracks[i];
      if (track.track_id != item->track_id) continue;
      checkers[i].check(item->display_set, track.display_sets++, fresh);
      keep(track, fresh, kept);
      break;
    }
  }
  return report;
}

ExtractOptions selecting(const std::vector<std::uint32_t>& tracks) {
  ExtractOptions options;
  options.tracks = tracks;
  return options;
}

}  // namespace

Result<CheckReport> check_file(const std::filesystem::path& path,
                               const std::vector<std::uint32_t>& tracks) {
  return check_opened(Extractor::open(path, selecting(tracks)));
}

Result<CheckReport> check_source(std::shared_ptr<const ByteSource> source,
                                 const std::vector<std::uint32_t>& tracks) {
  return check_opened(Extractor::open(std::move(source), selecting(tracks)));
}

}  // namespace capsift
