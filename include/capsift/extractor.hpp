// The Extractor: the library's main object.
//
// It opens one input file, recognises the container (Matroska/WebM, MPEG-TS,
// Blu-ray M2TS or .sup) or reads a Blu-ray playlist (.mpls) or disc folder
// as its title's clips on one timeline, runs that container's metadata
// pass once, and then hands out the PGS display sets of the selected
// tracks one at a time, interleaved in the order the file holds them. It
// is an input range: each item is a Result<TrackDisplaySet>, and the first
// error is also the last item.
//
//   capsift::ExtractOptions options;
//   options.tracks = {3};
//   options.start_ms = 60'000.0;
//   auto ex = capsift::Extractor::open("movie.mkv", options);
//   if (!ex) return ex.error();
//   for (auto& item : *ex) { if (!item) ...; use(item->display_set); }
//
// An Extractor is moved, never copied, and used by one thread.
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

#include "capsift/byte_source.hpp"
#include "capsift/error.hpp"
#include "capsift/export.hpp"
#include "capsift/options.hpp"
#include "capsift/progress.hpp"
#include "capsift/types.hpp"

namespace capsift {

namespace lib {
struct Chain;
class Demuxer;
struct DemuxerEntry;
struct ExtractorAccess;
struct Opened;
}  // namespace lib

struct SupWritten;

class CAPSIFT_API Extractor {
 public:
  using Item = Result<TrackDisplaySet>;

  // Opens the file, detects its container and reads its metadata, for the
  // tracks and the time range of `options`.
  static Result<Extractor> open(const std::filesystem::path& path,
                                const ExtractOptions& options = {});
  // The same over bytes from `source` (capsift/byte_source.hpp): a
  // container file's bytes, never a playlist or a disc folder, whose clips
  // are files found by path (options.playlist is refused). path() is then
  // empty, and M2TS clip information, found beside a file, is not used.
  static Result<Extractor> open(std::shared_ptr<const ByteSource> source,
                                const ExtractOptions& options = {});

  Extractor(Extractor&&) noexcept;
  Extractor& operator=(Extractor&&) noexcept;
  ~Extractor();

  // The iterator step: the next item, or nothing at the end. After an error
  // every call returns nothing.
  std::optional<Item> next();

  // The whole extraction handed over one display set at a time: `visit`
  // gets each display set of a selected track with that track's
  // description. Order: the iteration order, except where a Matroska file
  // is read in parallel (every track selected, no time range, a cue index
  // that covers the tracks), where each track's display sets come in time
  // order as each round of blocks is assembled, tracks interleaved by
  // round. The first error, of the extraction or of `visit`, ends the run
  // and is returned (display sets visited before it stay visited).
  using TrackVisitor = capsift::TrackVisitor;
  Result<void> visit_by_track(const TrackVisitor& visit) &&;

  // visit_by_track handing over views: each display set is valid only
  // during its call to `visit`, which copies what it keeps. Where the file
  // is read in parallel, the payloads are handed over from where the reading
  // put them, so a visitor that writes or counts them costs no allocation
  // or copy per segment. The same display sets in the same order.
  using TrackViewVisitor = capsift::TrackViewVisitor;
  Result<void> visit_views_by_track(const TrackViewVisitor& visit) &&;

  // visit_by_track with a collecting visitor: the same extraction grouped
  // per track, each group in the order visit_by_track hands them over, the
  // groups in order of each track's first display set; tracks without
  // display sets are left out. The first error is returned and nothing
  // collected.
  Result<std::vector<TrackDisplaySets>> collect_by_track() &&;

  // The selected tracks, in the container's order.
  const std::vector<PgsTrackInfo>& tracks() const { return tracks_; }
  // Every PGS track the file lists, selected or not.
  const std::vector<PgsTrackInfo>& file_tracks() const { return file_tracks_; }
  ContainerFormat format() const { return format_; }
  const ExtractOptions& options() const { return options_; }
  // The path it was opened from; empty when opened from a source.
  const std::filesystem::path& path() const { return path_; }
  IoStats stats() const;
  // How far the extraction has come; see capsift/progress.hpp. The view
  // outlives the Extractor, so a thread can watch visit_by_track run.
  std::shared_ptr<const Progress> progress() const { return progress_; }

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
  friend struct lib::ExtractorAccess;  // the library's own operations

  Extractor() = default;
  // The Extractor over a reading `entry` has opened.
  static Extractor from_opened(const std::filesystem::path& path, const ExtractOptions& options,
                               lib::Opened opened, const lib::DemuxerEntry& entry,
                               ContainerFormat format, std::uint64_t file_size);
  // The body of both visits: display sets read in parallel go to
  // `parallel` as views, all others to `visit` one by one as next() gives
  // them.
  Result<void> visit_sets(const TrackViewVisitor& parallel, const TrackVisitor& visit) &&;

  ExtractOptions options_;
  std::filesystem::path path_;
  const lib::DemuxerEntry* entry_ = nullptr;
  std::shared_ptr<Progress> progress_;
  std::unique_ptr<lib::Chain> chain_;  // the reading's stages (lib/chain.hpp)
  std::vector<PgsTrackInfo> tracks_;
  std::vector<PgsTrackInfo> file_tracks_;
  std::uint64_t file_size_ = 0;
  ContainerFormat format_ = ContainerFormat::Sup;
  bool started_ = false;  // next() has been called
};

}  // namespace capsift
