#include "capsift/extractor.hpp"

#include <algorithm>
#include <utility>

#include "bluray/title_reader.hpp"
#include "capsift/limits.hpp"
#include "io/reader.hpp"
#include "lib/demuxer.hpp"
#include "lib/detect.hpp"
#include "lib/forced_tracks.hpp"
#include "lib/range_entry.hpp"
#include "pgs/range_start.hpp"

namespace capsift {

Extractor::Extractor(Extractor&&) noexcept = default;
Extractor& Extractor::operator=(Extractor&&) noexcept = default;
Extractor::~Extractor() = default;

namespace {

// A playlist or a disc folder: its title's clips on one timeline.
Result<std::pair<lib::Opened, std::uint64_t>> open_title(const std::filesystem::path& path,
                                                         const ExtractOptions& options) {
  auto title = bluray::open_title(path, options.playlist);
  if (!title) return fail(std::move(title.error()));
  auto opened = bluray::open_title_reading(*title, options);
  if (!opened) return fail(std::move(opened.error()));
  return std::pair{std::move(*opened), bluray::title_size(*title)};
}

struct Reading {
  lib::Opened opened;
  ContainerFormat format = ContainerFormat::Sup;
  std::uint64_t size = 0;
};

// A container's reading of `source`; `path`, where it came from (empty for
// a caller's source), is where clip information beside it is looked for.
Result<Reading> open_container(std::shared_ptr<const ByteSource> source,
                               const std::filesystem::path& path, const ExtractOptions& options) {
  const std::uint64_t size = source->size().value_or(0);
  auto reader = io::SeekBufReader::with_capacity(io::kSmallBuffer, std::move(source));
  auto detected = lib::detect(reader);
  if (!detected) return fail(std::move(detected.error()));
  const lib::OpenRequest request{
      path,           detected->format, options.tracks,  options.start_ms,
      options.end_ms, options.strategy, options.storage, options.clip_times,
      options.note,   options.threads};
  auto opened = detected->demuxer->open(std::move(reader), request);
  if (!opened) return fail(std::move(opened.error()));
  return Reading{std::move(*opened), detected->format, size};
}

}  // namespace

Result<Extractor> Extractor::open(const std::filesystem::path& path,
                                  const ExtractOptions& options) {
  if (bluray::is_playlist_input(path)) {
    auto title = open_title(path, options);
    if (!title) return fail(std::move(title.error()));
    return from_opened(path, options, std::move(title->first), ContainerFormat::Playlist,
                       title->second);
  }
  auto source = file_source(path);
  if (!source) return fail(std::move(source.error()));
  auto reading = open_container(std::move(*source), path, options);
  if (!reading) return fail(std::move(reading.error()));
  return from_opened(path, options, std::move(reading->opened), reading->format, reading->size);
}

Result<Extractor> Extractor::open(std::shared_ptr<const ByteSource> source,
                                  const ExtractOptions& options) {
  if (!source) return fail(IoError::invalid_data("no byte source to read"));
  // A title's clips are files beside its playlist, found by path.
  if (options.playlist) {
    return fail(PgsError::invalid_ts(
        "playlist: a playlist or disc folder is opened by its path, not from a byte source"));
  }
  auto reading = open_container(std::move(source), {}, options);
  if (!reading) return fail(std::move(reading.error()));
  return from_opened({}, options, std::move(reading->opened), reading->format, reading->size);
}

Extractor Extractor::from_opened(const std::filesystem::path& path, const ExtractOptions& options,
                                 lib::Opened opened, ContainerFormat format,
                                 std::uint64_t file_size) {
  Extractor ex;
  ex.options_ = options;
  ex.path_ = path;
  ex.file_tracks_ = std::move(opened.tracks);
  ex.tracks_ = lib::select_tracks(ex.file_tracks_, options.tracks);
  // Tracks were asked for and the file has none of them: nothing to read.
  if (!options.tracks.empty() && ex.tracks_.empty()) opened.demuxer.reset();
  ex.demuxer_ = std::move(opened.demuxer);
  ex.file_size_ = file_size;
  ex.format_ = format;
  if (options.start_ms) ex.entry_ = std::make_unique<lib::RangeEntry>();
  if (options.forced_only) ex.forced_ = std::make_unique<lib::ForcedTracks>();
  ex.progress_ = std::make_shared<Progress>();
  ex.progress_->set_file_size(file_size);
  ex.span_end_ms_ = options.end_ms;
  if (!ex.span_end_ms_ && ex.demuxer_) ex.span_end_ms_ = ex.demuxer_->duration_ms();
  return ex;
}

void Extractor::finish() {
  demuxer_.reset();
  progress_->finish();
}

void Extractor::advance(double pts_ms) {
  double fraction = 0.0;
  if (span_end_ms_) {
    const double start = options_.start_ms.value_or(0.0);
    if (*span_end_ms_ > start) fraction = (pts_ms - start) / (*span_end_ms_ - start);
  } else if (file_size_ > 0) {
    fraction = static_cast<double>(bytes_read_) / static_cast<double>(file_size_);
  }
  progress_->step(std::clamp(fraction, 0.0, 1.0));
}

std::optional<Extractor::Item> Extractor::next() {
  if (!forced_) return next_in_range();
  for (;;) {
    if (auto ready = forced_->take()) return Item(std::move(*ready));
    auto item = next_in_range();
    if (!item || !*item) return item;
    forced_->push(std::move(**item));
  }
}

std::optional<Extractor::Item> Extractor::next_in_range() {
  started_ = true;
  for (;;) {
    if (entry_ && !entry_->ready.empty()) {
      Item item(std::move(entry_->ready.front()));
      entry_->ready.pop_front();
      advance(item->display_set.pts_ms);
      return item;
    }
    if (!demuxer_) return std::nullopt;
    auto step = demuxer_->next_display_set();
    bytes_read_ = lookback_bytes_ + demuxer_->bytes_read();
    if (!step || !*step) {
      finish();
      return step;  // the end, or the error once
    }
    const double t = (*step)->display_set.pts_ms;
    if (options_.end_ms && past_end((*step)->track_id, t)) {
      if (all_ended() || t > *options_.end_ms + kEndLookaheadMs) {
        finish();
        return std::nullopt;
      }
      continue;
    }
    if (entry_) {
      begin_range(std::move(**step));
      continue;
    }
    advance(t);
    return step;
  }
}

bool Extractor::past_end(std::uint32_t track_id, double pts_ms) {
  const bool ended = std::ranges::find(ended_, track_id) != ended_.end();
  if (ended || pts_ms <= *options_.end_ms) return ended;
  ended_.push_back(track_id);
  return true;
}

bool Extractor::all_ended() const {
  return std::ranges::all_of(tracks_, [&](const PgsTrackInfo& track) {
    return std::ranges::find(ended_, track.track_id) != ended_.end();
  });
}

void Extractor::begin_range(TrackDisplaySet item) {
  const DisplaySet& set = item.display_set;
  lib::RangeEntry::Track& track = entry_->track(item.track_id);
  if (set.pts_ms < *options_.start_ms) {
    if (!track.started) {
      const CompositionState state = set.composition_state;
      const std::size_t bytes = pgs::stored_size(set);
      track.hold.skip(std::move(item), state, bytes);
    }
    return;
  }
  if (!track.started) {
    track.started = true;
    const CompositionState first = set.composition_state;
    if (!pgs::is_entry_point(first) && !track.hold.has_entry()) look_back(item.track_id);
    for (TrackDisplaySet& held : entry_->track(item.track_id).hold.release(first)) {
      entry_->ready.push_back(std::move(held));
    }
  }
  entry_->ready.push_back(std::move(item));
}

void Extractor::look_back(std::uint32_t track_id) {
  // A second reading of the same file, of this track only, from earlier
  // starts; the items of other tracks already handed out stay as they are.
  const double start_ms = *options_.start_ms;
  pgs::look_back_for_entry(start_ms, [&](double from_ms) {
    pgs::LookbackPass seen;
    std::optional<double> from;
    if (from_ms > 0.0) from = from_ms;
    auto again = demuxer_ ? demuxer_->reread(track_id, from)
                          : Result<std::unique_ptr<lib::Demuxer>>(nullptr);
    if (!again || !*again) {
      seen.done = true;
      return seen;
    }
    lib::Demuxer& reading = **again;
    pgs::EntryHold<TrackDisplaySet> found(&entry_->held);
    while (auto step = reading.next_display_set()) {
      if (!*step) break;  // as far as it could read
      TrackDisplaySet& item = **step;
      const double t = item.display_set.pts_ms;
      if (item.track_id != track_id) continue;
      if (t >= start_ms) break;
      if (!seen.earliest_ms) seen.earliest_ms = t;
      const CompositionState composition = item.display_set.composition_state;
      const std::size_t bytes = pgs::stored_size(item.display_set);
      found.skip(std::move(item), composition, bytes);
    }
    lookback_bytes_ += reading.bytes_read();
    bytes_read_ = lookback_bytes_ + (demuxer_ ? demuxer_->bytes_read() : 0);
    if (found.has_entry()) {
      entry_->track(track_id).hold = std::move(found);
      seen.done = true;
    }
    return seen;
  });
}

Result<void> Extractor::visit_by_track(const TrackVisitor& visit) && {
  return std::move(*this).visit_sets(
      [&](const PgsTrackInfo& track, const DisplaySetView& set) {
        return visit(track, set.to_owned());
      },
      visit);
}

Result<void> Extractor::visit_views_by_track(const TrackViewVisitor& visit) && {
  std::vector<PgsSegmentView> views;  // of the display set being visited
  return std::move(*this).visit_sets(visit, [&](const PgsTrackInfo& track, DisplaySet&& set) {
    views.assign(set.segments.begin(), set.segments.end());
    return visit(track, DisplaySetView{views, set.pts, set.pts_ms, set.composition_state});
  });
}

Result<void> Extractor::visit_sets(const TrackViewVisitor& parallel, const TrackVisitor& visit) && {
  if (!options_.has_time_range() && !options_.forced_only && demuxer_ && !started_) {
    const auto counted = [&](const PgsTrackInfo& track, const DisplaySetView& set) {
      advance(set.pts_ms);
      return parallel(track, set);
    };
    if (auto streamed = demuxer_->try_visit_parallel(counted)) {
      finish();
      return std::move(*streamed);
    }
  }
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
