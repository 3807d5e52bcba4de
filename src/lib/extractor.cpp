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

Result<std::vector<TrackDisplaySets>> Extractor::collect_by_track() && {
  if (!start_ms_ && !end_ms_ && state_) {
    if (auto collected = state_->try_collect_parallel()) return std::move(*collected);
  }
  // The Extractor is consumed here, so nobody can read a history copy.
  history_enabled_ = false;

  struct Group {
    std::uint32_t id;
    std::vector<DisplaySet> sets;
  };
  std::vector<Group> groups;  // in order of first appearance
  std::size_t last = 0;
  while (auto item = next()) {
    if (!*item) return fail(std::move(item->error()));
    const std::uint32_t id = (*item)->track_id;
    if (last >= groups.size() || groups[last].id != id) {
      const auto found = std::ranges::find(groups, id, &Group::id);
      last = static_cast<std::size_t>(found - groups.begin());
      if (found == groups.end()) groups.push_back({id, {}});
    }
    groups[last].sets.push_back(std::move((*item)->display_set));
  }

  std::vector<TrackDisplaySets> out;
  out.reserve(groups.size());
  for (auto& group : groups) {
    // A later duplicate in the track list describes the id.
    const auto info =
        std::ranges::find(tracks_.rbegin(), tracks_.rend(), group.id, &PgsTrackInfo::track_id);
    if (info == tracks_.rend()) continue;
    out.push_back({*info, std::move(group.sets)});
  }
  return out;
}

}  // namespace capsift
