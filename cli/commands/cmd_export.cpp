// export: one track's subtitle events as PNG images with a BDN XML index,
// DIR/<stem>.xml beside DIR/<stem>_0001.png, ... (stem: the input's name
// without its extension), for each input in turn.
//
// Events come from the display sets as they are read (subtitle_events.hpp),
// so a run holds one event's image at a time. Every file is written to a
// temporary file in DIR first and kept unrenamed until the whole track has
// been read; only then are the images renamed into place, the index last,
// as one CommitGroup. A failure or an interrupting signal at any point
// leaves DIR as it was: no file of the run, every file it replaced back.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "capsift/api.hpp"
#include "capsift/extractor.hpp"
#include "capsift/output_file.hpp"
#include "capsift/ticks.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "commands/usage.hpp"
#include "images/bdn_index.hpp"
#include "images/png.hpp"
#include "images/subtitle_events.hpp"
#include "output/fd_out.hpp"
#include "output/progress_line.hpp"
#include "output/unique_fd.hpp"

namespace capsift::cli {
namespace {

// A file written to its temporary name, waiting to be renamed into place.
struct Staged {
  OutputFile file;
  std::string path;
};

Result<Staged> stage(const std::string& path, std::string_view tag, std::string_view bytes) {
  auto out = OutputFile::open(path, tag);
  if (!out) return fail(std::move(out.error()));
  // Written and closed now: thousands of events must not hold a
  // descriptor each until the end.
  const UniqueFd fd(out->take_fd());
  if (auto r = write_all(fd.get(), bytes); !r) return fail(std::move(r.error()));
  return Staged{std::move(*out), path};
}

std::string image_name(const std::string& stem, std::size_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return stem + "_" + digits + ".png";
}

// The one track exported: the -t track, or the file's only one.
Result<std::uint32_t> chosen_track(const Extractor& ex, const CommandArgs& opts) {
  if (auto r = require_tracks(ex.file_tracks(), opts.track_ids); !r) return fail(r.error());
  if (!opts.track_ids.empty()) {
    for (const std::uint32_t id : opts.track_ids) {
      if (id != opts.track_ids.front()) {
        exit_with_message("export writes one track: choose one with -t\n");
      }
    }
    return opts.track_ids.front();
  }
  if (ex.tracks().empty()) return fail(PgsError::no_pgs_tracks());
  if (ex.tracks().size() > 1) {
    std::string ids;
    for (const auto& t : ex.tracks()) ids += (ids.empty() ? "" : ", ") + std::to_string(t.track_id);
    exit_with_message("The file has several PGS tracks (" + ids + "): choose one with -t\n");
  }
  return ex.tracks().front().track_id;
}

// One input's track into the folder.
Result<void> export_input(const std::string& input, const CommandArgs& opts) {
  auto ex = Extractor::open(input, library_options(opts));
  if (!ex) return fail(std::move(ex.error()));
  auto id = chosen_track(*ex, opts);
  if (!id) return fail(std::move(id.error()));
  const PgsTrackInfo& track = *std::ranges::find(ex->tracks(), *id, &PgsTrackInfo::track_id);

  const std::filesystem::path dir(*opts.output);
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) return fail(path_error(dir, made.value()));
  const std::string stem = std::filesystem::path(input).stem().string();

  BdnIndex index;
  index.title = stem;
  index.language = track.language.value_or("und");
  std::vector<Staged> staged;
  EventTracker tracker;
  std::optional<FrameRate> rate;
  const auto add = [&](const SubtitleEvent& event) -> Result<void> {
    if (!rate) {
      const auto& pcs = tracker.first_composition();
      rate = frame_rate_for(pcs->frame_rate, pcs->video_height);
    }
    const std::uint64_t in = ticks_to_frame(event.start_pts, *rate);
    const std::uint64_t out = ticks_to_frame(event.end_pts, *rate);
    // An event shorter than half a frame shows in no frame at all; one that
    // ends before the range starts was read only to decode what follows.
    if (out <= in) return {};
    if (opts.start_ms && static_cast<double>(event.end_pts) <= *opts.start_ms * kTicksPerMs)
      return {};
    auto png = encode_png(event.image);
    if (!png) return fail(std::move(png.error()));
    const std::string name = image_name(stem, index.events.size() + 1);
    auto file = stage((dir / name).string(), "export",
                      {reinterpret_cast<const char*>(png->data()), png->size()});
    if (!file) return fail(std::move(file.error()));
    staged.push_back(std::move(*file));
    index.events.push_back(
        {in, out, event.forced, {{event.image.width, event.image.height, event.x, event.y, name}}});
    return {};
  };
  {
    const ProgressLine progress(ex->progress(), opts.progress);
    for (auto& item : *ex) {
      if (!item) return fail(std::move(item.error()));
      if (item->track_id != *id) continue;
      if (auto ended = tracker.push(item->display_set)) {
        if (auto r = add(*ended); !r) return r;
      }
    }
  }
  // An event still shown when the range ends lasts to the range's end; one
  // still shown where the stream ends is kept too, with the end `ocr` gives
  // it. An infinite --end is no end.
  std::optional<std::uint64_t> range_end;
  if (opts.end_ms && std::isfinite(*opts.end_ms)) range_end = ms_to_ticks(*opts.end_ms);
  if (auto last = tracker.finish(range_end)) {
    if (auto r = add(*last); !r) return r;
  }
  if (const auto& pcs = tracker.first_composition()) {
    if (!rate) rate = frame_rate_for(pcs->frame_rate, pcs->video_height);
    index.video_format = video_format_for(pcs->video_height, *rate);
  }
  if (rate) index.rate = *rate;

  const std::string xml_path = (dir / (stem + ".xml")).string();
  auto xml = stage(xml_path, "export", write_bdn_index(index));
  if (!xml) return fail(std::move(xml.error()));
  CommitGroup group;
  for (Staged& s : staged) {
    if (auto r = group.commit(s.file); !r) return r;
  }
  if (auto r = group.commit(xml->file); !r) return r;
  group.complete();
  print("Exported " + std::to_string(index.events.size()) + " events of track " +
        std::to_string(*id) + " to " + printable(xml_path) + "\n");
  return {};
}

}  // namespace

Result<void> cmd_export(std::span<const std::string> args) {
  const CommandArgs opts = or_exit(scan_export_options(args));
  return for_each_input(opts.inputs,
                        [&](std::size_t i) { return export_input(opts.inputs[i], opts); });
}

}  // namespace capsift::cli
