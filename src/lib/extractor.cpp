/*
 * Opens an input, by path or from a caller's byte source, and hands out its PGS display sets one
 * at a time or all at once. Both open overloads detect the container, let its demuxer entry open
 * the reading, and pass the result to from_opened. from_opened picks the asked-for tracks and
 * builds the chain of stages whose last link next pulls from. The visit and collect methods
 * consume the Extractor: when nothing has been taken yet and neither a time range nor forced_only
 * is asked for, the container's parallel visit may read the file its own way; otherwise they loop
 * over next.
 */
#include "capsift/extractor.hpp"

#include <algorithm>
#include <utility>

#include "io/reader.hpp"
#include "lib/chain.hpp"
#include "lib/demuxer.hpp"
#include "lib/detect.hpp"
#include "lib/extractor_access.hpp"

namespace capsift {

Extractor::Extractor(Extractor&&) noexcept = default;
Extractor& Extractor::operator=(Extractor&&) noexcept = default;
Extractor::~Extractor() = default;

namespace {

// The reading of a detected input; `path`, where it came from (empty for a
// caller's source), is where clip information beside it is looked for.
Result<lib::Opened> open_detected(const std::filesystem::path& path, const ExtractOptions& options,
                                  const lib::Detected& detected, lib::Input input) {
  const lib::OpenRequest request{
      path,           detected.format,  options.tracks,  options.start_ms,
      options.end_ms, options.strategy, options.storage, options.clip_times,
      options.note,   options.threads,  options.playlist};
  return detected.demuxer->open(std::move(input), request);
}

}  // namespace

Result<Extractor> Extractor::open(const std::filesystem::path& path,
                                  const ExtractOptions& options) {
  lib::Input input;
  // detect fills `input` with the reader it used; when it leaves it empty, the file size falls
  // back to 0 unless the opened reading reports its own size.
  auto detected = lib::detect(path, io::kSmallBuffer, input);
  if (!detected) return fail(std::move(detected.error()));
  const std::uint64_t file_size = input ? input->source().size().value_or(0) : 0;
  auto opened = open_detected(path, options, *detected, std::move(input));
  if (!opened) return fail(std::move(opened.error()));
  // A size reported by the opened reading wins over the source's, and becomes both the progress
  // denominator and the size in stats. Example: a source of unknown size (0) whose reading reports
  // 5,000,000 bytes gives 5,000,000.
  const std::uint64_t size = opened->size.value_or(file_size);
  return from_opened(path, options, std::move(*opened), *detected->demuxer, detected->format, size);
}

Result<Extractor> Extractor::open(std::shared_ptr<const ByteSource> source,
                                  const ExtractOptions& options) {
  if (!source) return fail(IoError::invalid_data("no byte source to read"));
  // A title's clips are files beside its playlist, found by path.
  if (options.playlist) {
    return fail(PgsError::invalid_ts(
        "playlist: a playlist or disc folder is opened by its path, not from a byte source"));
  }
  // Read before `source` is moved into the reader below.
  const std::uint64_t file_size = source->size().value_or(0);
  lib::Input input(io::SeekBufReader::with_capacity(io::kSmallBuffer, std::move(source)));
  auto detected = lib::detect(*input);
  if (!detected) return fail(std::move(detected.error()));
  // An empty path, so no clip information is looked for beside a caller's source.
  auto opened = open_detected({}, options, *detected, std::move(input));
  if (!opened) return fail(std::move(opened.error()));
  const std::uint64_t size = opened->size.value_or(file_size);
  return from_opened({}, options, std::move(*opened), *detected->demuxer, detected->format, size);
}

Extractor Extractor::from_opened(const std::filesystem::path& path, const ExtractOptions& options,
                                 lib::Opened opened, const lib::DemuxerEntry& entry,
                                 ContainerFormat format, std::uint64_t file_size) {
  Extractor ex;
  ex.entry_ = &entry;
  ex.options_ = options;
  ex.path_ = path;
  ex.file_tracks_ = std::move(opened.tracks);
  // tracks_ is what select_tracks keeps of the file's tracks for options.tracks; file_tracks_
  // keeps the full list.
  ex.tracks_ = lib::select_tracks(ex.file_tracks_, options.tracks);
  // Tracks were asked for and the file has none of them: nothing to read.
  if (!options.tracks.empty() && ex.tracks_.empty()) opened.demuxer.reset();
  ex.file_size_ = file_size;
  ex.format_ = format;
  // Held on the heap, so the reference the chain keeps stays valid when the Extractor is returned
  // and moved.
  ex.progress_ = std::make_shared<Progress>();
  ex.progress_->set_file_size(file_size);
  std::vector<std::uint32_t> ids;
  // The chain is given the selected ids in tracks_ order.
  for (const PgsTrackInfo& track : ex.tracks_) ids.push_back(track.track_id);
  ex.chain_ = std::make_unique<lib::Chain>(std::move(opened.demuxer), entry, options,
                                           std::move(ids), *ex.progress_, file_size);
  return ex;
}

std::optional<Extractor::Item> Extractor::next() {
  // Set before the moved-from check, so after any call untouched_reading yields null and
  // visit_sets no longer takes the parallel path.
  started_ = true;
  if (!chain_) return std::nullopt;  // moved from
  return chain_->last().next();
}

IoStats Extractor::stats() const {
  // A moved-from Extractor reports its stored size and 0 bytes read.
  return {file_size_, chain_ ? chain_->demux.bytes_read() : 0};
}

Result<void> Extractor::visit_by_track(const TrackVisitor& visit) && {
  return std::move(*this).visit_sets(
      [&](const PgsTrackInfo& track, const DisplaySetView& set) {
        return visit(track, set.to_owned());
      },
      visit);
}

Result<void> Extractor::visit_views_by_track(const TrackViewVisitor& visit) && {
  // Reused for every set, so its storage grows to the largest set instead of being reallocated
  // each time; the views point into `set`, so the view passed to `visit` is valid only during that
  // call.
  std::vector<PgsSegmentView> views;  // of the display set being visited
  return std::move(*this).visit_sets(visit, [&](const PgsTrackInfo& track, DisplaySet&& set) {
    views.assign(set.segments.begin(), set.segments.end());
    return visit(track, DisplaySetView{views, set.pts, set.pts_ms, set.composition_state});
  });
}

Result<void> Extractor::visit_sets(const TrackViewVisitor& parallel, const TrackVisitor& visit) && {
  lib::Demuxer* reading = lib::ExtractorAccess::untouched_reading(*this);
  // The container's own parallel visit is taken only when every set is handed on unfiltered,
  // nothing has been drawn from the reading yet, and the entry offers one.
  if (!options_.has_time_range() && !options_.forced_only && reading &&
      entry_->visit_parallel != nullptr) {
    const auto counted = [&](const PgsTrackInfo& track, const DisplaySetView& set) {
      chain_->progress.advance(set.pts_ms);
      return parallel(track, set);
    };
    // When visit_parallel yields nothing, control falls through to the sequential loop below; when
    // it yields a result, demux and progress are finished here.
    if (auto streamed = entry_->visit_parallel(*reading, counted)) {
      chain_->demux.finish();
      chain_->progress.finish();
      return std::move(*streamed);
    }
  }
  // The description of the last seen track id, so a run of sets of one track costs one lookup.
  const PgsTrackInfo* info = nullptr;
  while (auto item = next()) {
    if (!*item) return fail(std::move(item->error()));
    const std::uint32_t id = (*item)->track_id;
    if (!info || info->track_id != id) {
      // A later duplicate in the track list describes the id.
      const auto found =
          std::ranges::find(tracks_.rbegin(), tracks_.rend(), id, &PgsTrackInfo::track_id);
      info = found == tracks_.rend() ? nullptr : &*found;
    }
    if (!info) continue;  // not a listed track
    if (auto r = visit(*info, std::move((*item)->display_set)); !r) return r;
  }
  return {};
}

Result<std::vector<TrackDisplaySets>> Extractor::collect_by_track() && {
  std::vector<TrackDisplaySets> groups;  // in order of first appearance
  // Index of the group the previous set went into; a new track id triggers a search. Example: with
  // groups for ids 3 and 5 and a set of id 7, find returns end, last becomes 2, and the pushed
  // group is groups[2].
  std::size_t last = 0;
  auto collected =
      std::move(*this).visit_by_track([&](const PgsTrackInfo& track, DisplaySet&& set) {
        if (last >= groups.size() || groups[last].track.track_id != track.track_id) {
          const auto found = std::ranges::find(
              groups, track.track_id, [](const TrackDisplaySets& g) { return g.track.track_id; });
          last = static_cast<std::size_t>(found - groups.begin());
          if (found == groups.end()) groups.push_back({track, {}});
        }
        groups[last].display_sets.push_back(std::move(set));
        return Result<void>{};
      });
  if (!collected) return fail(std::move(collected.error()));
  return groups;
}

}  // namespace capsift
