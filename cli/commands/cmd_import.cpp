// import: a BDN XML index and its PNG images back into a .sup file.
//
// Each event becomes an Epoch Start display set at its InTC (one window and
// one object per graphic, the event's pixels quantised into one palette,
// quantise.hpp) and a display set that clears the screen at its OutTC,
// left out when the next event starts at that very frame. The display sets
// are written as each event is built, to a temporary file that is renamed
// over the target once every event has been read; a bad event anywhere
// leaves the target as it was.
//
// Before anything is written the whole index is checked: every Graphic
// names a file in the index's own folder, no input is the output, and every
// time fits a .sup's 32-bit time stamps. Two graphics of an event that
// overlap share one window, the smallest that covers both: windows of one
// composition never overlap.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "capsift/builder.hpp"
#include "capsift/check.hpp"
#include "capsift/output_file.hpp"
#include "capsift/output_names.hpp"
#include "capsift/sup_writer.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "commands/usage.hpp"
#include "images/bdn_index.hpp"
#include "images/png.hpp"
#include "images/quantise.hpp"
#include "tool_limits.hpp"

namespace capsift::cli {
namespace {

// A segment's PTS field holds 32 bits of 90 kHz ticks: 13:15:21.86.
constexpr std::uint64_t kLastSupTick = 0xFFFFFFFF;

PgsError import_error(const std::string& where, const std::string& what) {
  return PgsError::encoding_error(where + ": " + what);
}

// The windows of an event's graphics, one each; or, when the two overlap,
// one window covering both (it lies inside the video as both do).
std::vector<WindowDefinition> windows_for(const BdnEvent& event) {
  std::vector<WindowDefinition> windows;
  for (std::size_t i = 0; i < event.graphics.size(); ++i) {
    const BdnGraphic& g = event.graphics[i];
    windows.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint16_t>(g.x),
                       static_cast<std::uint16_t>(g.y), static_cast<std::uint16_t>(g.width),
                       static_cast<std::uint16_t>(g.height)});
  }
  if (windows.size() == 2 && windows_overlap(windows[0], windows[1])) {
    const WindowDefinition& a = windows[0];
    const WindowDefinition& b = windows[1];
    const auto left = std::min(a.x, b.x);
    const auto top = std::min(a.y, b.y);
    const auto right = std::max(a.x + a.width, b.x + b.width);
    const auto bottom = std::max(a.y + a.height, b.y + b.height);
    windows = {{0, left, top, static_cast<std::uint16_t>(right - left),
                static_cast<std::uint16_t>(bottom - top)}};
  }
  return windows;
}

// The display sets of one event: shown at `pts`, cleared at `clear_pts`
// when that is set.
Result<void> build_event(const BdnEvent& event, const std::vector<RgbaImage>& images,
                         std::uint16_t video_width, std::uint16_t video_height,
                         const FrameRate& rate, std::uint16_t& composition,
                         std::optional<std::uint64_t> clear_pts, std::vector<DisplaySet>& out) {
  const std::uint64_t pts = frame_to_ticks(event.in_frame, rate);
  // One palette for the whole event: every graphic's pixels together.
  std::vector<Rgba> pixels;
  for (const RgbaImage& image : images)
    pixels.insert(pixels.end(), image.pixels.begin(), image.pixels.end());
  const ColorMatrix matrix = color_matrix_for_height(video_height);
  QuantisedPixels quantised = quantise(pixels, matrix);

  PcsData pcs;
  pcs.video_width = video_width;
  pcs.video_height = video_height;
  pcs.frame_rate = rate.code;
  pcs.composition_number = composition++;
  pcs.composition_state = CompositionState::EpochStart;
  WdsData wds;
  wds.windows = windows_for(event);
  DisplaySetBuilder builder(pts, pts);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const BdnGraphic& g = event.graphics[i];
    const auto id = static_cast<std::uint8_t>(i);
    CompositionObject co;
    co.object_id = id;
    co.window_id = wds.windows.size() == 1 ? 0 : id;
    co.x = static_cast<std::uint16_t>(g.x);
    co.y = static_cast<std::uint16_t>(g.y);
    co.forced = event.forced;
    pcs.objects.push_back(co);
    ObjectBitmap bitmap;
    bitmap.id = id;
    bitmap.width = static_cast<std::uint16_t>(g.width);
    bitmap.height = static_cast<std::uint16_t>(g.height);
    const std::size_t count = images[i].pixels.size();
    bitmap.pixels.assign(quantised.ids.begin() + static_cast<std::ptrdiff_t>(offset),
                         quantised.ids.begin() + static_cast<std::ptrdiff_t>(offset + count));
    offset += count;
    builder = std::move(builder).object(std::move(bitmap));
  }
  PcsData clear = pcs;
  auto shown =
      std::move(builder).pcs(std::move(pcs)).wds(wds).palette(std::move(quantised.palette)).build();
  if (!shown) return fail(std::move(shown.error()));
  out.push_back(std::move(*shown));
  if (clear_pts) {
    clear.composition_number = composition++;
    clear.composition_state = CompositionState::Normal;
    clear.objects.clear();
    auto cleared = DisplaySetBuilder(*clear_pts, *clear_pts).pcs(std::move(clear)).wds(wds).build();
    if (!cleared) return fail(std::move(cleared.error()));
    out.push_back(std::move(*cleared));
  }
  return {};
}

}  // namespace

Result<void> cmd_import(std::span<const std::string> args) {
  const CommandArgs opts = or_exit(scan_import_options(args));
  const std::string& input = opts.inputs.front();
  auto text = read_bounded_file(input, kMaxBdnIndexSize);
  if (!text) return fail(std::move(text.error()));
  auto index = read_bdn_index(*text);
  if (!index) return fail(import_error(input, index.error()));
  std::uint16_t video_width = 0, video_height = 0;
  video_size_of(index->video_format, video_width, video_height);
  const std::filesystem::path folder = std::filesystem::path(input).parent_path();
  const std::string outputs[] = {*opts.output};
  if (auto r = refuse_input_overwrite(input, outputs); !r) return r;
  const auto event_name = [&](std::size_t i) {
    return "event " + std::to_string(i + 1) + " at " +
           format_timecode(index->events[i].in_frame, index->rate);
  };
  for (std::size_t i = 0; i < index->events.size(); ++i) {
    const BdnEvent& event = index->events[i];
    if (frame_to_ticks(event.out_frame, index->rate) > kLastSupTick) {
      return fail(import_error(input, event_name(i) + ": ends at " +
                                          format_timecode(event.out_frame, index->rate) +
                                          ", later than a .sup file's time stamps reach"));
    }
    for (std::size_t j = 0; j < event.graphics.size(); ++j) {
      const BdnGraphic& g = event.graphics[j];
      if (!names_file_in_folder(g.file)) {
        return fail(import_error(input, event_name(i) + ": graphic " + std::to_string(j + 1) +
                                            " \"" + g.file +
                                            "\" is not a file in the index's folder"));
      }
      if (auto r = refuse_input_overwrite(folder / g.file, outputs); !r) return r;
    }
  }

  auto out = OutputFile::open(*opts.output, "import");
  if (!out) return fail(std::move(out.error()));
  auto writer = SupWriter::over_fd(out->take_fd());
  std::vector<DisplaySet> sets;
  std::uint64_t written = 0;
  std::uint16_t composition = 0;
  const auto& events = index->events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const BdnEvent& event = events[i];
    const std::string when = event_name(i);
    if (i + 1 < events.size() && events[i + 1].in_frame < event.out_frame) {
      return fail(import_error(input, when + ": overlaps the next event"));
    }
    std::vector<RgbaImage> images;
    for (const BdnGraphic& g : event.graphics) {
      const std::filesystem::path path = folder / g.file;
      auto image = read_png_file(path);
      if (!image) {
        const PgsError& e = image.error();
        return fail(import_error(
            path.string(), e.kind() == PgsError::Kind::Io ? e.cause()->to_string() : e.message()));
      }
      if (image->width != g.width || image->height != g.height) {
        return fail(import_error(path.string(), "the image is " + std::to_string(image->width) +
                                                    " x " + std::to_string(image->height) +
                                                    ", the index says " + std::to_string(g.width) +
                                                    " x " + std::to_string(g.height)));
      }
      if (g.width == 0 || g.height == 0 || g.x + g.width > video_width ||
          g.y + g.height > video_height) {
        return fail(import_error(
            path.string(), "the image does not fit the " + std::to_string(video_width) + " x " +
                               std::to_string(video_height) + " video at " + std::to_string(g.x) +
                               ", " + std::to_string(g.y)));
      }
      images.push_back(std::move(*image));
    }
    const bool next_starts_at_end =
        i + 1 < events.size() && events[i + 1].in_frame == event.out_frame;
    std::optional<std::uint64_t> clear;
    if (!next_starts_at_end) clear = frame_to_ticks(event.out_frame, index->rate);
    if (auto r = build_event(event, images, video_width, video_height, index->rate, composition,
                             clear, sets);
        !r) {
      return r;
    }
    for (const DisplaySet& set : sets) {
      if (auto r = writer.write(set); !r) return r;
    }
    written += sets.size();
    sets.clear();
  }
  if (auto r = writer.finish(); !r) return r;
  if (auto r = out->commit(); !r) return r;
  print("Imported " + std::to_string(events.size()) + " events (" + std::to_string(written) +
        " display sets) to " + *opts.output + " (" + std::to_string(out->size()) + " bytes)\n");
  return {};
}

}  // namespace capsift::cli
