#include "capsift/extractor.hpp"

#include <algorithm>
#include <utility>

#include "io/reader.hpp"
#include "lib/container_state.hpp"
#include "lib/detect.hpp"
#include "lib/open_state.hpp"
#include "lib/range_entry.hpp"
#include "pgs/range_start.hpp"

namespace capsift {

Extractor::Extractor(Extractor&&) noexcept = default;
Extractor& Extractor::operator=(Extractor&&) noexcept = default;
Extractor::~Extractor() = default;

Result<Extractor> Extractor::open(const std::filesystem::path& path) {
  auto file = io::File::open(path);
  if (!file) return fail(std::move(file.error()));
  const std::uint64_t file_size = file->size().value_or(0);
  auto reader = io::SeekBufReader::with_capacity(io::kSmallBuffer, std::move(*file));
  auto format = lib::detect_format(reader);
  if (!format) return fail(std::move(format.error()));
  auto opened = lib::open_state(std::move(reader), {path, *format, MkvStrategy::Auto, {}});
  if (!opened) return fail(std::move(opened.error()));

  Extractor ex;
  ex.state_ = std::move(opened->state);
  ex.tracks_ = std::move(opened->tracks);
  ex.path_ = path;
  ex.file_size_ = file_size;
  ex.format_ = *format;
  return ex;
}

Result<Extractor> Extractor::reopen(const std::filesystem::path& path, std::uint64_t file_size,
                                    ContainerFormat format, MkvStrategy strategy,
                                    std::optional<std::span<const std::uint32_t>> ids) {
  auto reader = io::SeekBufReader::open(path, io::kSmallBuffer);
  if (!reader) return fail(std::move(reader.error()));
  if (auto detected = lib::detect_format(*reader); !detected) {
    return fail(std::move(detected.error()));
  }
  lib::StateRequest request{path, format, strategy, {}};
  if (ids) request.track_ids.emplace(ids->begin(), ids->end());
  auto opened = lib::open_state(std::move(*reader), request);
  if (!opened) return fail(std::move(opened.error()));

  Extractor ex;
  ex.state_ = std::move(opened->state);
  ex.tracks_ = std::move(opened->tracks);
  ex.path_ = path;
  ex.file_size_ = file_size;
  ex.mkv_strategy_ = strategy;
  ex.format_ = format;
  return ex;
}

Result<Extractor> Extractor::open_with_strategy(const std::filesystem::path& path,
                                                std::uint64_t file_size, MkvStrategy strategy,
                                                std::optional<std::span<const std::uint32_t>> ids) {
  return reopen(path, file_size, ContainerFormat::Matroska, strategy, ids);
}

Extractor Extractor::with_track_filter(std::span<const std::uint32_t> ids) && {
  if (ids.empty()) return std::move(*this);
  auto narrowed = reopen(path_, file_size_, format_, mkv_strategy_, ids);
  if (!narrowed) return std::move(*this);
  narrowed->history_enabled_ = history_enabled_;
  return std::move(*narrowed);
}

Extractor Extractor::with_time_range(std::optional<double> start_ms,
                                     std::optional<double> end_ms) && {
  if (!start_ms && !end_ms) return std::move(*this);
  start_ms_ = start_ms;
  end_ms_ = end_ms;
  entry_.reset();
  if (start_ms) entry_ = std::make_unique<lib::RangeEntry>();
  if (state_) state_->set_time_range(start_ms, end_ms);
  return std::move(*this);
}

Extractor Extractor::with_mkv_strategy(MkvStrategy strategy) && {
  if (format_ != ContainerFormat::Matroska || strategy == mkv_strategy_) return std::move(*this);
  auto reopened = reopen(path_, file_size_, format_, strategy, std::nullopt);
  if (!reopened) {
    mkv_strategy_ = strategy;
    return std::move(*this);
  }
  reopened->history_enabled_ = history_enabled_;
  return std::move(*reopened);
}

Extractor Extractor::with_history(bool enabled) && {
  history_enabled_ = enabled;
  if (!enabled) std::vector<TrackDisplaySet>().swap(history_);
  return std::move(*this);
}

void Extractor::finish() {
  state_.reset();
}

std::optional<Extractor::Item> Extractor::next() {
  for (;;) {
    if (entry_ && !entry_->ready.empty()) {
      Item item(std::move(entry_->ready.front()));
      entry_->ready.pop_front();
      if (history_enabled_) history_.push_back(*item);
      return item;
    }
    if (!state_) return std::nullopt;
    auto step = state_->next_display_set();
    bytes_read_ = lookback_bytes_ + state_->bytes_read();
    if (!step || !*step) {
      finish();
      return step;  // the end, or the error once
    }
    const double t = (*step)->display_set.pts_ms;
    if (end_ms_ && t > *end_ms_) {
      finish();
      return std::nullopt;
    }
    if (entry_) {
      begin_range(std::move(**step));
      continue;
    }
    if (history_enabled_) history_.push_back(**step);
    return step;
  }
}

void Extractor::begin_range(TrackDisplaySet item) {
  const DisplaySet& set = item.display_set;
  lib::RangeEntry::Track& track = entry_->tracks[item.track_id];
  if (set.pts_ms < *start_ms_) {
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
    for (TrackDisplaySet& held : entry_->tracks[item.track_id].hold.release(first)) {
      entry_->ready.push_back(std::move(held));
    }
  }
  entry_->ready.push_back(std::move(item));
}

void Extractor::look_back(std::uint32_t track_id) {
  // A second reading of the same file, of this track only, from earlier
  // starts; the items of other tracks already handed out stay as they are.
  const std::uint32_t ids[] = {track_id};
  pgs::look_back_for_entry(*start_ms_, [&](double from_ms) {
    pgs::LookbackPass seen;
    auto again = reopen(path_, file_size_, format_, mkv_strategy_, ids);
    if (!again || !again->state_) {
      seen.done = true;
      return seen;
    }
    lib::ContainerState& state = *again->state_;
    if (from_ms > 0.0) state.set_time_range(from_ms, std::nullopt);
    pgs::EntryHold<TrackDisplaySet> found;
    while (auto step = state.next_display_set()) {
      if (!*step) break;  // as far as it could read
      TrackDisplaySet& item = **step;
      const double t = item.display_set.pts_ms;
      if (item.track_id != track_id) continue;
      if (t >= *start_ms_) break;
      if (!seen.earliest_ms) seen.earliest_ms = t;
      const CompositionState composition = item.display_set.composition_state;
      const std::size_t bytes = pgs::stored_size(item.display_set);
      found.skip(std::move(item), composition, bytes);
    }
    lookback_bytes_ += state.bytes_read();
    bytes_read_ = lookback_bytes_ + (state_ ? state_->bytes_read() : 0);
    if (found.has_entry()) {
      entry_->tracks[track_id].hold = std::move(found);
      seen.done = true;
    }
    return seen;
  });
}

Result<void> Extractor::visit_by_track(const TrackVisitor& visit) && {
  if (!start_ms_ && !end_ms_ && state_) {
    if (auto streamed = state_->try_visit_parallel(visit)) return std::move(*streamed);
  }
  return std::move(*this).visit_in_order(visit);
}

Result<void> Extractor::visit_in_order(const TrackVisitor& visit) && {
  // The Extractor is consumed here, so nobody can read a history copy.
  history_enabled_ = false;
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
  if (!start_ms_ && !end_ms_ && state_) {
    if (auto collected = state_->try_collect_parallel()) return std::move(*collected);
  }
  std::vector<TrackDisplaySets> groups;  // in order of first appearance
  std::size_t last = 0;
  auto collected =
      std::move(*this).visit_in_order([&](const PgsTrackInfo& track, DisplaySet&& set) {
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
