// Drives the Extractor over bytes held in memory, the way the commands use
// it, and checks what comes out.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "capsift/extractor.hpp"
#include "fuzz_support.hpp"
#include "io/fd.hpp"

namespace capsift::fuzz {

// `bytes` as a file that exists only in memory (a memfd), reachable by path,
// for the entry points that open files by name (and look for clip
// information beside them). The file goes away with this object.
class MemoryPath {
 public:
  explicit MemoryPath(std::span<const std::uint8_t> bytes)
      : file_(memfd_of(bytes)), path_("/proc/self/fd/" + std::to_string(file_.get())) {}
  const std::string& path() const { return path_; }

 private:
  static io::Fd memfd_of(std::span<const std::uint8_t> bytes) {
    const int fd = ::memfd_create("capsift-fuzz", MFD_CLOEXEC);
    require(fd >= 0, "memfd_create failed");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      require(n > 0, "write to memfd failed");
      done += static_cast<std::size_t>(n);
    }
    require(::lseek(fd, 0, SEEK_SET) == 0, "lseek on memfd failed");
    return io::Fd(fd);
  }

  io::Fd file_;
  std::string path_;
};

inline void check_display_set(const DisplaySet& set) {
  require(!set.segments.empty(), "empty display set");
  require(set.segments.front().segment_type == SegmentType::Pcs, "display set without PCS");
  for (const auto& s : set.segments)
    require(s.payload.size() <= kMaxSegmentPayloadSize, "oversized payload");
}

inline bool ends_with_end(const DisplaySet& set) {
  return set.segments.back().segment_type == SegmentType::End;
}

// Checks each display set of a track as it comes. A set closes with its END,
// except where the stream was cut short after a set's last whole segment:
// that set is kept as it stands, and nothing of its track can follow it.
class TrackChecker {
 public:
  void check(std::uint32_t track_id, const DisplaySet& set) {
    check_display_set(set);
    require(!cut_.contains(track_id), "display set after one without END in its track");
    if (!ends_with_end(set)) cut_.insert(track_id);
  }

 private:
  std::set<std::uint32_t> cut_;  // tracks whose last set came without END
};

// Iterates to the end; returns the display sets, or nothing after an error
// (whose text is checked).
inline std::optional<std::vector<TrackDisplaySet>> drain(Extractor extractor) {
  std::vector<TrackDisplaySet> out;
  TrackChecker checker;
  for (auto& item : extractor) {
    if (!item) {
      require_error_text(item.error());
      return std::nullopt;
    }
    checker.check(item->track_id, item->display_set);
    out.push_back(std::move(*item));
  }
  return out;
}

// Opens `path` with the given strategy and range, and checks everything the
// Extractor hands out, iterating and (without a range) collecting by track
// and visiting by track.
inline void exercise(const std::string& path, MkvStrategy strategy, std::optional<double> start,
                     std::optional<double> end) {
  ExtractOptions options;
  options.strategy = strategy;
  options.start_ms = start;
  options.end_ms = end;
  auto opened = Extractor::open(path, options);
  if (!opened) {
    require_error_text(opened.error());
    return;
  }
  if (!start && !end) {
    auto grouped = std::move(*opened).collect_by_track();
    if (!grouped) {
      require_error_text(grouped.error());
      return;
    }
    for (const auto& track : *grouped) {
      TrackChecker checker;
      for (const auto& set : track.display_sets) checker.check(track.track.track_id, set);
    }
    auto again = Extractor::open(path, options);
    if (!again) return;
    TrackChecker checker;
    auto visited = std::move(*again).visit_by_track(
        [&checker](const PgsTrackInfo& track, DisplaySet&& set) -> Result<void> {
          checker.check(track.track_id, set);
          return {};
        });
    if (!visited) require_error_text(visited.error());
    return;
  }
  drain(std::move(*opened));
}

}  // namespace capsift::fuzz
