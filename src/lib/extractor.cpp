#include "capsift/extractor.hpp"

#include <algorithm>
#include <utility>

#include "io/reader.hpp"
#include "lib/container_state.hpp"
#include "lib/detect.hpp"
#include "lib/open_state.hpp"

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
  while (state_) {
    auto step = state_->next_display_set();
    bytes_read_ = state_->bytes_read();
    if (!step || !*step) {
      finish();
      return step;  // the end, or the error once
    }
    const double t = (*step)->display_set.pts_ms;
    if (end_ms_ && t > *end_ms_) {
      finish();
      return std::nullopt;
    }
    if (start_ms_ && t < *start_ms_) continue;
    if (history_enabled_) history_.push_back(**step);
    return step;
  }
  return std::nullopt;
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
