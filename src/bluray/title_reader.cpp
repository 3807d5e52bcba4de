#include "bluray/title_reader.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "capsift/builder.hpp"
#include "capsift/language.hpp"
#include "capsift/payload.hpp"
#include "capsift/utf8.hpp"
#include "lib/demux_stage.hpp"
#include "lib/detect.hpp"
#include "lib/pending.hpp"
#include "lib/time_window.hpp"
#include "m2ts/clpi.hpp"
#include "pgs/range_start.hpp"

namespace capsift::bluray {
namespace {

namespace fs = std::filesystem;

// How far an OUT time may pass the clip's presentation end before the clip
// counts as shorter than its PlayItem: authoring tools round the two
// differently by a frame or so, and such a playlist plays.
constexpr std::uint64_t kOutSlack = 90'000;

std::unexpected<PgsError> bad(const std::string& what) {
  return fail(PgsError::invalid_ts("playlist: " + what));
}

// The PID of the PGS entry at STN position `k` of `item`, if it has one.
std::optional<std::uint16_t> pid_at(const PlayItem& item, std::size_t k) {
  if (k >= item.pg_streams.size()) return std::nullopt;
  const PlaylistStream& s = item.pg_streams[k];
  if (s.coding_type != kCodingPgs) return std::nullopt;
  return s.pid;
}

}  // namespace

std::optional<std::string> stn_language(const PlaylistStream& s) {
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(s.language.data()), s.language.size());
  if (s.language.empty() || utf8_error(bytes)) return std::nullopt;
  std::string code = normalize_language(s.language);
  if (code.empty() || code == "und") return std::nullopt;
  return code;
}

namespace {

Result<void> check_clips(const Title& title) {
  for (std::size_t i = 0; i < title.clips.size(); ++i) {
    std::error_code ec;
    if (!fs::is_regular_file(title.clips[i], ec)) {
      return bad("clip " + title.playlist.playlist.items[i].clip + " of PlayItem " +
                 std::to_string(i) + " not found (" + title.clips[i].string() + ")");
    }
  }
  return {};
}

// The clip files' total size, for progress.
std::uint64_t title_size(const Title& title) {
  std::uint64_t total = 0;
  for (const fs::path& clip : title.clips) {
    std::error_code ec;
    const auto size = fs::file_size(clip, ec);
    if (!ec) total += size;
  }
  return total;
}

std::uint64_t moved(std::uint64_t t, std::int64_t delta) {
  if (delta < 0 && t < static_cast<std::uint64_t>(-delta)) return 0;
  return delta < 0 ? t - static_cast<std::uint64_t>(-delta) : t + static_cast<std::uint64_t>(delta);
}

// Moves the display set and each of its segments by `delta` ticks. A DTS
// of 0 is one the PES packet did not give, and stays 0.
void move_set(DisplaySet& set, std::int64_t delta) {
  set.pts = moved(set.pts, delta);
  set.pts_ms = static_cast<double>(set.pts) / 90.0;
  for (PgsSegment& segment : set.segments) {
    segment.pts = moved(segment.pts, delta);
    if (segment.dts != 0) segment.dts = moved(segment.dts, delta);
  }
}

// The display sets of a clip that a reading of it with a time range hands
// out: its container's reading through the time window.
struct ClipReading {
  ClipReading(std::unique_ptr<lib::Demuxer> demuxer, const lib::DemuxerEntry& entry,
              const lib::OpenRequest& request, std::vector<std::uint32_t> tracks)
      : demux(std::move(demuxer), &entry, request.start_ms),
        window(demux, request.start_ms, request.end_ms, std::move(tracks)) {}
  ClipReading(const ClipReading&) = delete;
  ClipReading& operator=(const ClipReading&) = delete;

  lib::DemuxStage demux;
  lib::TimeWindow window;
};

// The reading of `request.path`, a clip, by the container the demuxer
// table finds in it; nothing to read when it has none of the tracks asked
// for.
Result<std::unique_ptr<ClipReading>> open_clip(lib::OpenRequest request) {
  lib::Input input;
  auto detected = lib::detect(request.path, io::kSmallBuffer, input);
  if (!detected) return fail(std::move(detected.error()));
  request.format = detected->format;
  auto opened = detected->demuxer->open(std::move(input), request);
  if (!opened) return fail(std::move(opened.error()));
  std::vector<std::uint32_t> ids;
  for (const PgsTrackInfo& track : lib::select_tracks(std::move(opened->tracks), request.tracks))
    ids.push_back(track.track_id);
  if (!request.tracks.empty() && ids.empty()) opened->demuxer.reset();
  return std::make_unique<ClipReading>(std::move(opened->demuxer), *detected->demuxer, request,
                                       std::move(ids));
}

// One stream of the title, by STN position.
struct Stream {
  std::uint32_t id = 0;
  std::size_t position = 0;
  std::optional<std::string> language;
  bool on_screen = false;  // its last display set in this item shows objects
  std::optional<PcsData> last_pcs;
  bool has_dts = false;  // that display set's PCS came with a DTS
  // The open item's last entry point before IN, until the stream's first
  // display set at or after IN says whether it is needed.
  std::optional<DisplaySet> carried;
};

class TitleDemuxer final : public lib::Demuxer {
 public:
  TitleDemuxer(Title title, std::vector<Stream> streams, std::optional<double> start_ms,
               std::optional<double> end_ms, unsigned threads)
      : title_(std::move(title)),
        streams_(std::move(streams)),
        start_ms_(start_ms),
        end_ms_(end_ms),
        threads_(threads) {
    std::uint64_t offset = 0;
    for (const PlayItem& item : title_.playlist.playlist.items) {
      offsets_.push_back(offset);
      offset += 2 * std::uint64_t{item.duration()};
    }
    total_ = offset;
  }

  std::optional<Result<TrackDisplaySet>> next_display_set() override {
    for (;;) {
      if (auto next = pending_.take()) return std::move(*next);
      if (finished_) return std::nullopt;
      if (!clip_) {
        if (item_ >= offsets_.size()) {
          finished_ = true;
          continue;
        }
        if (auto opened = open_item(); !opened) {
          finished_ = true;
          return Result<TrackDisplaySet>(fail(std::move(opened.error())));
        }
        continue;
      }
      auto step = clip_->window.next();
      if (!step) {
        close_item();
        continue;
      }
      if (!*step) {
        finished_ = true;
        done_bytes_ += clip_->demux.bytes_read();
        clip_.reset();
        return Result<TrackDisplaySet>(fail(std::move(step->error())));
      }
      if (auto item = place(std::move(**step))) return Result<TrackDisplaySet>(std::move(*item));
    }
  }

  std::uint64_t bytes_read() const override {
    return done_bytes_ + (clip_ ? clip_->demux.bytes_read() : 0);
  }

  std::optional<double> duration_ms() const override { return static_cast<double>(total_) / 90.0; }

  Result<std::unique_ptr<Demuxer>> reread(std::uint32_t track_id,
                                          std::optional<double> from_ms) const override {
    std::vector<Stream> one;
    for (const Stream& s : streams_) {
      if (s.id == track_id)
        one.push_back({s.id, s.position, s.language, false, std::nullopt, false, std::nullopt});
    }
    return std::make_unique<TitleDemuxer>(title_, std::move(one), from_ms, std::nullopt, threads_);
  }

 private:
  // Opens the clip of the next item that the range needs, or passes over
  // the item.
  Result<void> open_item() {
    const PlayItem& item = title_.playlist.playlist.items[item_];
    const std::uint64_t offset = offsets_[item_];
    const std::uint64_t in = 2 * std::uint64_t{item.in_time};
    const std::uint64_t out = 2 * std::uint64_t{item.out_time};
    const double offset_ms = static_cast<double>(offset) / 90.0;
    if (end_ms_ && offset_ms > *end_ms_) {
      item_ = offsets_.size();
      return {};
    }
    if (start_ms_ && static_cast<double>(offset + out - in) / 90.0 <= *start_ms_) {
      ++item_;
      return {};
    }
    pids_.clear();
    clip_tracks_.clear();
    lib::OpenRequest options;
    options.threads = threads_;
    for (std::size_t s = 0; s < streams_.size(); ++s) {
      if (const auto pid = pid_at(item, streams_[s].position)) {
        pids_.emplace_back(*pid, s);
        clip_tracks_.push_back(*pid);
      }
    }
    options.tracks = clip_tracks_;
    if (pids_.empty()) {
      ++item_;
      return {};
    }
    const fs::path& clip = title_.clips[item_];
    const auto times = m2ts::clpi_presentation_times(clip);
    if (times && times->end_pts + kOutSlack < out) {
      return bad("clip " + item.clip + " ends before the OUT time of PlayItem " +
                 std::to_string(item_));
    }
    // The clip is read in its own times, which IN and OUT are given in.
    options.clip_times = true;
    in_ = in;
    out_ = out;
    offset_ = offset;
    const double in_ms = static_cast<double>(in) / 90.0;
    const double out_ms = static_cast<double>(out) / 90.0;
    const double from_ms = in_ms + (start_ms_ ? std::max(0.0, *start_ms_ - offset_ms) : 0.0);
    if (from_ms > 0.0) options.start_ms = from_ms;
    // An end keeps the clip's reader on one thread: given only where OUT
    // leaves part of the clip unread.
    if (end_ms_) {
      options.end_ms = std::min(out_ms, in_ms + (*end_ms_ - offset_ms));
    } else if (times && out < times->end_pts) {
      options.end_ms = out_ms;
    }
    options.path = clip;
    auto opened = open_clip(std::move(options));
    if (!opened) {
      if (opened.error().kind() == PgsError::Kind::NoPgsTracks) {
        ++item_;
        return {};
      }
      return bad("clip " + item.clip + ": " + opened.error().to_string());
    }
    clip_ = std::move(*opened);
    return {};
  }

  // A display set of the open clip on the playlist's timeline, or nothing
  // when it is not one of the title's or lies outside [IN, OUT).
  //
  // Nothing before IN plays. The clip's reader hands on, before a stream's
  // first display set in the item, the entry point that one depends on
  // (pgs/range_start.hpp); it is kept, at the item's start, only when that
  // first display set is a Normal composition showing objects, which a
  // decoder cannot show without it. The Normal updates between that entry
  // point and IN are left out, so that no two display sets are moved to
  // one time.
  std::optional<TrackDisplaySet> place(TrackDisplaySet got) {
    const auto found =
        std::ranges::find(pids_, got.track_id, &std::pair<std::uint16_t, std::size_t>::first);
    if (found == pids_.end()) return std::nullopt;
    Stream& stream = streams_[found->second];
    DisplaySet& set = got.display_set;
    if (set.pts >= out_) return std::nullopt;
    if (set.pts < in_) {
      if (pgs::is_entry_point(set.composition_state)) stream.carried = std::move(set);
      return std::nullopt;
    }
    const std::uint64_t at = offset_ + set.pts - in_;
    if (auto carried = std::exchange(stream.carried, std::nullopt);
        carried && set.composition_state == CompositionState::Normal && shows_objects(set)) {
      TrackDisplaySet entry = timed(stream, std::move(*carried), offset_);
      pending_.push(timed(stream, std::move(set), at));
      return entry;
    }
    return timed(stream, std::move(set), at);
  }

  static bool shows_objects(const DisplaySet& set) {
    if (set.segments.empty()) return false;
    const auto pcs = set.segments.front().parse_pcs();
    return pcs && !pcs->objects.empty();
  }

  // `set` of `stream` moved to `at` on the playlist's timeline.
  TrackDisplaySet timed(Stream& stream, DisplaySet set, std::uint64_t at) {
    move_set(set, static_cast<std::int64_t>(at) - static_cast<std::int64_t>(set.pts));
    if (!set.segments.empty()) {
      if (auto pcs = set.segments.front().parse_pcs()) {
        stream.on_screen = !pcs->objects.empty();
        stream.last_pcs = std::move(*pcs);
        stream.has_dts = set.segments.front().dts != 0;
      }
    }
    return TrackDisplaySet{stream.id, stream.language, ContainerFormat::Playlist, std::move(set)};
  }

  // Ends the item: a clearing display set at its end for every stream
  // still showing something.
  void close_item() {
    done_bytes_ += clip_->demux.bytes_read();
    clip_.reset();
    const std::uint64_t end = offset_ + out_ - in_;
    for (Stream& stream : streams_) {
      if (stream.on_screen && stream.last_pcs) {
        PcsData clear = *stream.last_pcs;
        clear.objects.clear();
        clear.composition_number = static_cast<std::uint16_t>(clear.composition_number + 1);
        clear.composition_state = CompositionState::Normal;
        clear.palette_only = false;
        const std::uint64_t dts = stream.has_dts ? end : 0;
        if (auto set = DisplaySetBuilder(end, dts).pcs(std::move(clear)).build()) {
          pending_.push({stream.id, stream.language, ContainerFormat::Playlist, std::move(*set)});
        }
      }
      stream.on_screen = false;
      stream.last_pcs.reset();
      stream.carried.reset();
    }
    ++item_;
  }

  Title title_;
  std::vector<Stream> streams_;
  std::optional<double> start_ms_;
  std::optional<double> end_ms_;
  unsigned threads_ = 0;
  std::vector<std::uint64_t> offsets_;  // each item's start on the timeline, 90 kHz
  std::uint64_t total_ = 0;
  std::size_t item_ = 0;  // the item open, or the next to open
  std::unique_ptr<ClipReading> clip_;
  // The open item: PID -> index into streams_, the PIDs its clip is read
  // for, and its times (90 kHz).
  std::vector<std::pair<std::uint16_t, std::size_t>> pids_;
  std::vector<std::uint32_t> clip_tracks_;
  std::uint64_t in_ = 0, out_ = 0, offset_ = 0;
  lib::Pending pending_;
  std::uint64_t done_bytes_ = 0;
  bool finished_ = false;
};

}  // namespace

Result<std::vector<PgsTrackInfo>> title_tracks(const Title& title) {
  if (auto ok = check_clips(title); !ok) return fail(std::move(ok.error()));
  const PlayItem& first = title.playlist.playlist.items.front();
  auto described = lib::describe(title.clips.front(), std::nullopt);
  if (!described) return bad("clip " + first.clip + ": " + described.error().to_string());
  std::vector<PgsTrackInfo> tracks;
  for (std::size_t k = 0; k < first.pg_streams.size(); ++k) {
    const auto pid = pid_at(first, k);
    if (!pid) continue;
    PgsTrackInfo info;
    info.track_id = *pid;
    info.container = ContainerFormat::Playlist;
    info.language = stn_language(first.pg_streams[k]);
    if (!info.language) {
      const auto found =
          std::ranges::find(described->tracks, std::uint32_t{*pid}, &PgsTrackInfo::track_id);
      if (found != described->tracks.end()) info.language = found->language;
    }
    tracks.push_back(std::move(info));
  }
  return tracks;
}

Result<lib::Opened> open_title_reading(const Title& title, const lib::OpenRequest& options) {
  auto tracks = title_tracks(title);
  if (!tracks) return fail(std::move(tracks.error()));
  const PlayItem& first = title.playlist.playlist.items.front();
  std::vector<Stream> streams;
  for (std::size_t k = 0; k < first.pg_streams.size(); ++k) {
    const auto pid = pid_at(first, k);
    if (!pid) continue;
    if (!options.tracks.empty() && std::ranges::find(options.tracks, *pid) == options.tracks.end())
      continue;
    const auto info = std::ranges::find(*tracks, std::uint32_t{*pid}, &PgsTrackInfo::track_id);
    streams.push_back({*pid, k, info->language, false, std::nullopt, false, std::nullopt});
  }
  auto demuxer = std::make_unique<TitleDemuxer>(title, std::move(streams), options.start_ms,
                                                options.end_ms, options.threads);
  return lib::Opened{std::move(demuxer), std::move(*tracks), title_size(title)};
}

}  // namespace capsift::bluray
