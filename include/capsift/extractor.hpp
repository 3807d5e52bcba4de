// The Extractor: the library's main object.
//
// It opens one input file, recognises the container (Matroska/WebM, MPEG-TS,
// Blu-ray M2TS or .sup), runs that container's metadata pass, and then hands
// out the PGS display sets of the selected tracks one at a time, interleaved
// in the order the file holds them. It is an input range: each item is a
// Result<TrackDisplaySet>, and the first error is also the last item.
//
//   auto ex = capsift::Extractor::open("movie.mkv");
//   if (!ex) return ex.error();
//   auto narrowed = std::move(*ex).with_track_filter({{3}}).with_time_range(60'000.0, {});
//   for (auto& item : narrowed) { if (!item) ...; use(item->display_set); }
//
// Builders consume the Extractor and return the configured one; apply them
// before iterating, in this order: with_mkv_strategy, with_track_filter,
// with_time_range, with_history. with_track_filter and with_mkv_strategy
// re-open the file; they never fail (a failed re-open returns the Extractor
// unchanged). An Extractor is moved, never copied, and used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/types.hpp"

namespace capsift {

namespace lib {
class ContainerState;
struct RangeEntry;
}  // namespace lib

class Extractor {
 public:
  using Item = Result<TrackDisplaySet>;

  // Opens and detects the file and builds its reading state: every track
  // selected, no time range, history on, strategy Auto.
  static Result<Extractor> open(const std::filesystem::path& path);
  // The Matroska opening with a strategy and an optional track selection
  // (absent: all tracks), used by the re-opening builders.
  static Result<Extractor> open_with_strategy(const std::filesystem::path& path,
                                              std::uint64_t file_size, MkvStrategy strategy,
                                              std::optional<std::span<const std::uint32_t>> ids);

  Extractor(Extractor&&) noexcept;
  Extractor& operator=(Extractor&&) noexcept;
  ~Extractor();

  // Only these tracks (an empty list changes nothing). Drops a time range
  // set earlier.
  Extractor with_track_filter(std::span<const std::uint32_t> ids) &&;
  // Milliseconds, compared with DisplaySet::pts_ms. Replaces any earlier
  // range; both absent changes nothing. A display set exactly at `end_ms` is
  // returned; the first one after it ends the whole iteration. Each track's
  // output begins with a display set a decoder can start at: when its first
  // display set at or after `start_ms` is a Normal composition, the track
  // begins at its last Epoch Start or Acquisition Point before that one
  // (earlier than `start_ms`), found by reading back from the start if need
  // be.
  Extractor with_time_range(std::optional<double> start_ms, std::optional<double> end_ms) &&;
  // Matroska only; other containers are returned unchanged.
  Extractor with_mkv_strategy(MkvStrategy strategy) &&;
  // Whether returned items are also copied into history(); off empties it.
  Extractor with_history(bool enabled) &&;

  // The iterator step: the next item, or nothing at the end. After an error
  // every call returns nothing.
  std::optional<Item> next();

  // Runs the whole extraction and groups it per track, in order of each
  // track's first display set; tracks without display sets are left out.
  // The first error is returned and nothing collected.
  Result<std::vector<TrackDisplaySets>> collect_by_track() &&;

  // The same extraction as collect_by_track, handed over one display set at
  // a time instead of held: `visit` gets each display set of a listed track
  // with that track's description, in iteration order, or, where a
  // Matroska file is read in parallel, in time order per track as each
  // round of blocks is assembled. The first error, of the extraction or of
  // `visit`, ends the run and is returned (display sets visited before it
  // stay visited).
  using TrackVisitor = capsift::TrackVisitor;
  Result<void> visit_by_track(const TrackVisitor& visit) &&;

  const std::vector<PgsTrackInfo>& tracks() const { return tracks_; }
  ContainerFormat format() const { return format_; }
  MkvStrategy mkv_strategy() const { return mkv_strategy_; }
  IoStats stats() const { return {file_size_, bytes_read_}; }
  const std::vector<TrackDisplaySet>& history() const { return history_; }
  std::optional<double> start_ms() const { return start_ms_; }
  std::optional<double> end_ms() const { return end_ms_; }

  // Input iteration: `for (auto& item : extractor)`. Each step calls next();
  // the range is single-pass.
  class iterator {
   public:
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using iterator_concept = std::input_iterator_tag;

    iterator() = default;
    Item& operator*() const { return *current_; }
    Item* operator->() const { return &*current_; }
    iterator& operator++() {
      fetch();
      return *this;
    }
    void operator++(int) { fetch(); }
    friend bool operator==(const iterator& it, std::default_sentinel_t) {
      return !it.current_.has_value();
    }

   private:
    friend class Extractor;
    explicit iterator(Extractor* owner) : owner_(owner) { fetch(); }
    void fetch() { current_ = owner_->next(); }

    Extractor* owner_ = nullptr;
    mutable std::optional<Item> current_;
  };

  iterator begin() { return iterator(this); }
  std::default_sentinel_t end() const { return {}; }

 private:
  Extractor() = default;
  // visit_by_track without the parallel path: iterates.
  Result<void> visit_in_order(const TrackVisitor& visit) &&;
  // Opens `path` again and builds a fresh state for this Extractor's format.
  static Result<Extractor> reopen(const std::filesystem::path& path, std::uint64_t file_size,
                                  ContainerFormat format, MkvStrategy strategy,
                                  std::optional<std::span<const std::uint32_t>> ids);
  void finish();
  // Holds or hands on a display set of a range with a start.
  void begin_range(TrackDisplaySet item);
  // Reads the file again before the start for the entry point that the
  // track's first display set in range depends on.
  void look_back(std::uint32_t track_id);

  std::optional<double> start_ms_;
  std::optional<double> end_ms_;
  std::unique_ptr<lib::ContainerState> state_;  // null once finished
  std::vector<TrackDisplaySet> history_;
  std::vector<PgsTrackInfo> tracks_;
  std::filesystem::path path_;
  std::uint64_t file_size_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t lookback_bytes_ = 0;        // read by look-back passes
  std::unique_ptr<lib::RangeEntry> entry_;  // with a start: where each track begins
  bool history_enabled_ = true;
  MkvStrategy mkv_strategy_ = MkvStrategy::Auto;
  ContainerFormat format_ = ContainerFormat::Sup;
};

}  // namespace capsift
