// capsift._capsift: the library as Python sees it. The package
// (capsift/__init__.py) checks the arguments and gives the functions their
// Python shape; this module converts between the library's records and
// Python objects, each conversion in one place, and releases the GIL for
// every call that reads, decodes or writes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capsift/capsift.hpp"
#include "capsift/output_file.hpp"
#include "capsift/output_names.hpp"
#include "capsift/screen.hpp"
#include "capsift/time_text.hpp"
#include "capsift/track_files.hpp"
#include "convert.hpp"

namespace capsift::python {
namespace {

// ---------------------------------------------------------------- input

double seconds(double ms) {
  // Milliseconds to seconds: 1500 becomes 1.5.
  return ms / 1000.0;
}

// ---------------------------------------------------------------- tracks

// A track as capsift.tracks() and a reader describe it.
struct Track {
  // The track as the file describes it; container is the file's container name, the same on every
  // track.
  PgsTrackInfo info;
  std::string container;
  std::optional<TrackCounts> counts;  // with count=True
};

void bind_track(py::module_& m) {
  py::class_<Track>(m, "Track", "A PGS track of a file, as `capsift tracks --json` lists it.")
      .def_property_readonly(
          "id", [](const Track& t) { return t.info.track_id; },
          "Matroska track number, transport-stream PID, or 0 for .sup.")
      .def_property_readonly("container", [](const Track& t) { return t.container; })
      .def_property_readonly("language", [](const Track& t) { return t.info.language; })
      .def_property_readonly("name", [](const Track& t) { return t.info.name; })
      .def_property_readonly("default", [](const Track& t) { return t.info.is_default; })
      .def_property_readonly("forced", [](const Track& t) { return t.info.is_forced; })
      .def_property_readonly(
          "display_sets",
          [](const Track& t) -> std::optional<std::uint64_t> {
            // A counted number wins; without one, the container's announced count, which may
            // itself be None.
            return t.counts ? std::optional(t.counts->display_sets) : t.info.display_set_count;
          },
          "The count read with count=True; otherwise the count the container announces.")
      .def_property_readonly(
          "indexed", [](const Track& t) { return t.info.has_cues; },
          "Whether the Matroska cue index covers the track.")
      .def_property_readonly("forced_display_sets",
                             [](const Track& t) -> std::optional<std::uint64_t> {
                               if (!t.counts) return std::nullopt;
                               return t.counts->forced_display_sets;
                             })
      .def_property_readonly("first",
                             [](const Track& t) -> std::optional<double> {
                               // None without a count, or when the count has no first time.
                               if (!t.counts || !t.counts->first_ms) return std::nullopt;
                               return seconds(*t.counts->first_ms);
                             })
      .def_property_readonly("last",
                             [](const Track& t) -> std::optional<double> {
                               if (!t.counts || !t.counts->last_ms) return std::nullopt;
                               return seconds(*t.counts->last_ms);
                             })
      .def("__repr__", [](const Track& t) {
        // An unknown language prints as None, as Python would.
        return "<capsift.Track id=" + std::to_string(t.info.track_id) + " " + t.container +
               " language=" + t.info.language.value_or("None") + ">";
      });
}

std::vector<Track> file_tracks(const py::object& source, std::optional<unsigned> playlist,
                               bool count) {
  // Converted and checked with the GIL held; only the library calls run without it.
  const Input input = Input::of(source);
  input.refuse_playlist(playlist);
  auto [description, counts] = without_gil([&] {
    auto d = input.describe(playlist);
    // An empty list stands for counts not asked for, or not reached because describing failed, so
    // value_or_raise below then gives an empty list.
    Result<std::vector<TrackCounts>> c = std::vector<TrackCounts>{};
    if (d && count) c = input.count(playlist);
    return std::pair(std::move(d), std::move(c));
  });
  // Describing's error is raised first; a counting error only when describing worked.
  const FileDescription file = value_or_raise(std::move(description));
  const std::vector<TrackCounts> counted = value_or_raise(std::move(counts));
  std::vector<Track> tracks;
  for (const PgsTrackInfo& info : file.tracks) {
    Track& t = tracks.emplace_back(Track{info, file.container, std::nullopt});
    // Tracks absent from the count keep counts empty, so their properties fall back as above.
    const auto c = std::ranges::find(counted, info.track_id, &TrackCounts::track_id);
    if (c != counted.end()) t.counts = *c;
  }
  return tracks;
}

// ---------------------------------------------------------------- display sets

// A display set of one track, owning its segments, so that it outlives
// the reader that read it, linked to the display sets of its epoch before it
// (back to its Epoch Start or Acquisition Point), which define objects and
// palettes a Normal composition may show. What is decoded from it is
// decoded on demand.
struct EpochLink {
  DisplaySet set;
  std::shared_ptr<const EpochLink> earlier;  // null from an Epoch Start or Acquisition Point
};

struct PyDisplaySet {
  std::uint32_t track = 0;
  // Shared with the track's later display sets, whose chains run through it.
  std::shared_ptr<const EpochLink> link;

  const DisplaySet& set() const { return link->set; }
  // Decoded afresh on every call, without the GIL: each property that needs decoding decodes the
  // whole set again.
  DecodedDisplaySet decoded() const {
    return without_gil([&] { return decode(set()); });
  }
};

// `set` linked after `latest`, the display set before it on its track.
std::shared_ptr<const EpochLink> link_after(std::shared_ptr<const EpochLink> latest,
                                            DisplaySet set) {
  // A display set that is not Normal starts its own chain: after Epoch Start A, Normal B and
  // Normal C, C links to B and A; an Acquisition Point D that follows links to nothing, and A to C
  // are freed once nothing else holds them.
  if (set.composition_state != CompositionState::Normal) latest.reset();
  return std::make_shared<const EpochLink>(EpochLink{std::move(set), std::move(latest)});
}

// A NumPy array over `bytes` (copied), of the given shape.
py::array_t<std::uint8_t> array_of(const std::uint8_t* bytes, std::vector<py::ssize_t> shape) {
  // array.size() is the product of the shape, so `bytes` must hold that many: 256 × 4 = 1024 for a
  // palette.
  py::array_t<std::uint8_t> array(shape);
  std::copy_n(bytes, array.size(), array.mutable_data());
  return array;
}

struct DecodedObjectView {
  DecodedObject object;
};

// The palette's 256 colours as RGBA rows, indexed by palette entry id, so
// that `palette.rgba[obj.pixels]` colours an object.
struct PaletteView {
  DecodedPalette palette;
};

py::array_t<std::uint8_t> rgba_rows(const std::array<Rgba, 256>& rgba) {
  // Rgba is four one-byte channels (asserted in picture), so the 256 colours are read as 1024
  // bytes.
  return array_of(reinterpret_cast<const std::uint8_t*>(rgba.data()), {256, 4});
}

// Whether `set`'s composition is read and places no object: it then shows
// nothing, whatever its epoch defined, and nothing need be decoded.
bool places_nothing(const DisplaySet& set) {
  // Without a composition segment, or with one that cannot be parsed, the set is not known to
  // place nothing and is composed as usual.
  const auto pcs = std::ranges::find(set.segments, SegmentType::Pcs, &PgsSegment::segment_type);
  if (pcs == set.segments.end()) return false;
  const auto composition = PcsData::parse(pcs->payload);
  return composition && composition->objects.empty();
}

// The screen after the display sets of `d`'s epoch, `d` last: what it
// shows, composed as `export` composes its images.
Screen screen_of(const PyDisplaySet& d) {
  return without_gil([&] {
    Screen screen;
    // An empty screen, whatever earlier sets of the epoch defined.
    if (places_nothing(d.set())) return screen;
    std::vector<const DisplaySet*> epoch;
    // Pointers only, the chain walked newest first, `d` at the front.
    for (const EpochLink* l = d.link.get(); l != nullptr; l = l->earlier.get())
      epoch.push_back(&l->set);
    // Pushed oldest first, the order they were presented in; what each push returns is ignored.
    for (auto it = epoch.rbegin(); it != epoch.rend(); ++it) (void)screen.push(**it);
    return screen;
  });
}

// The picture `screen` shows as a (height, width, 4) array drawn in place,
// with its region; nothing when it shows nothing visible.
std::optional<std::pair<py::array_t<std::uint8_t>, ScreenRegion>> picture(const Screen& screen) {
  static_assert(sizeof(Rgba) == 4 && alignof(Rgba) == 1);
  // No region means nothing visible; no array is allocated then.
  const auto region = screen.region();
  if (!region) return std::nullopt;
  // The array is made with the GIL held and drawn into without it; the span covers width × height
  // Rgba values of 4 bytes, the array's whole size.
  py::array_t<std::uint8_t> array(std::vector<py::ssize_t>{region->height, region->width, 4});
  const std::span<Rgba> pixels(reinterpret_cast<Rgba*>(array.mutable_data()),
                               std::size_t{region->width} * region->height);
  // A failed draw discards the array and gives nothing, as an empty screen does.
  if (!without_gil([&] { return screen.draw(pixels); })) return std::nullopt;
  return std::pair(std::move(array), *region);
}

py::bytes sup_bytes(const DisplaySet& set) {
  std::vector<std::uint8_t> out;
  // Segments appended in stored order, so the bytes are the set as a .sup file holds it.
  for (const PgsSegment& segment : set.segments) segment.append_to(out);
  return {reinterpret_cast<const char*>(out.data()), out.size()};
}

void bind_display_set(py::module_& m) {
  py::enum_<CompositionState>(m, "State", "A composition's state: how a decoder takes it.")
      .value("NORMAL", CompositionState::Normal)
      .value("ACQUISITION_POINT", CompositionState::AcquisitionPoint)
      .value("EPOCH_START", CompositionState::EpochStart);

  py::class_<CropRect>(m, "Crop", "The part of an object a composition shows.")
      .def_readonly("x", &CropRect::x)
      .def_readonly("y", &CropRect::y)
      .def_readonly("width", &CropRect::width)
      .def_readonly("height", &CropRect::height);

  py::class_<CompositionObject>(m, "CompositionObject", "An object placed by a composition.")
      .def_readonly("object_id", &CompositionObject::object_id)
      .def_readonly("window_id", &CompositionObject::window_id)
      .def_readonly("x", &CompositionObject::x)
      .def_readonly("y", &CompositionObject::y)
      .def_readonly("crop", &CompositionObject::crop)
      .def_readonly("forced", &CompositionObject::forced);

  py::class_<PcsData>(m, "Composition", "A display set's presentation composition.")
      .def_readonly("video_width", &PcsData::video_width)
      .def_readonly("video_height", &PcsData::video_height)
      .def_readonly("frame_rate", &PcsData::frame_rate, "The frame-rate byte as stored.")
      .def_readonly("number", &PcsData::composition_number)
      .def_readonly("state", &PcsData::composition_state)
      .def_readonly("palette_update", &PcsData::palette_only)
      .def_readonly("palette_id", &PcsData::palette_id)
      .def_readonly("objects", &PcsData::objects);

  py::class_<WindowDefinition>(m, "Window", "A window a display set defines.")
      .def_readonly("id", &WindowDefinition::id)
      .def_readonly("x", &WindowDefinition::x)
      .def_readonly("y", &WindowDefinition::y)
      .def_readonly("width", &WindowDefinition::width)
      .def_readonly("height", &WindowDefinition::height);

  py::class_<PaletteView>(m, "Palette", "A palette a display set defines.")
      .def_property_readonly("id", [](const PaletteView& p) { return p.palette.palette.id; })
      .def_property_readonly("version",
                             [](const PaletteView& p) { return p.palette.palette.version; })
      .def_property_readonly(
          "entries",
          [](const PaletteView& p) {
            // Copies entries.size() × 5 bytes, each entry read as its five stored bytes.
            const auto& entries = p.palette.palette.entries;
            return array_of(reinterpret_cast<const std::uint8_t*>(entries.data()),
                            {static_cast<py::ssize_t>(entries.size()), 5});
          },
          "The entries as stored: rows of (id, Y, Cr, Cb, alpha).")
      .def_property_readonly(
          "rgba", [](const PaletteView& p) { return rgba_rows(p.palette.rgba); },
          "(256, 4) uint8: each entry id's colour; ids not defined are transparent.");

  py::class_<DecodedObjectView>(m, "Object", "An object (a bitmap) a display set defines.")
      .def_property_readonly("id", [](const DecodedObjectView& o) { return o.object.id; })
      .def_property_readonly("version", [](const DecodedObjectView& o) { return o.object.version; })
      .def_property_readonly("width", [](const DecodedObjectView& o) { return o.object.width; })
      .def_property_readonly("height", [](const DecodedObjectView& o) { return o.object.height; })
      .def_property_readonly(
          "pixels",
          [](const DecodedObjectView& o) -> std::optional<py::array_t<std::uint8_t>> {
            // Undecoded objects give None; for decoded ones the optional height and width are
            // taken as present.
            if (!o.object.decoded) return std::nullopt;
            return array_of(o.object.pixels.data(), {*o.object.height, *o.object.width});
          },
          "(height, width) uint8 palette entry ids; None when the bitmap cannot be decoded.");

  py::class_<PyDisplaySet>(m, "DisplaySet",
                           "What a player shows or clears at one instant on one track.")
      .def_readonly("track", &PyDisplaySet::track)
      .def_property_readonly(
          "pts", [](const PyDisplaySet& d) { return seconds(d.set().pts_ms); },
          "Presentation time in seconds.")
      .def_property_readonly(
          "pts_ticks", [](const PyDisplaySet& d) { return d.set().pts; },
          "Presentation time in 90 kHz ticks.")
      .def_property_readonly("state",
                             [](const PyDisplaySet& d) { return d.set().composition_state; })
      .def_property_readonly(
          "composition", [](const PyDisplaySet& d) { return d.decoded().composition; },
          "The composition, or None when it cannot be read.")
      .def_property_readonly("windows",
                             [](const PyDisplaySet& d) {
                               std::vector<WindowDefinition> windows;
                               // Each of these properties decodes the set anew, so reading
                               // windows, palettes and objects decodes it three times.
                               for (const auto& w : d.decoded().windows)
                                 windows.push_back(w.window);
                               return windows;
                             })
      .def_property_readonly("palettes",
                             [](const PyDisplaySet& d) {
                               std::vector<PaletteView> palettes;
                               // The decoded result is a temporary, so its palettes can be moved
                               // out.
                               for (auto& p : d.decoded().palettes)
                                 palettes.push_back({std::move(p)});
                               return palettes;
                             })
      .def_property_readonly("objects",
                             [](const PyDisplaySet& d) {
                               std::vector<DecodedObjectView> objects;
                               for (auto& o : d.decoded().objects)
                                 objects.push_back({std::move(o)});
                               return objects;
                             })
      .def(
          "to_bytes", [](const PyDisplaySet& d) { return sup_bytes(d.set()); },
          "The display set's segments as a .sup file holds them.")
      .def(
          "image",
          [](const PyDisplaySet& d) {
            // Composes the epoch and draws it on every call; image_position repeats the same work.
            auto shown = picture(screen_of(d));
            // An empty array rather than None, so the result always has the (height, width, 4)
            // shape.
            if (!shown) return py::array_t<std::uint8_t>(std::vector<py::ssize_t>{0, 0, 4});
            return std::move(shown->first);
          },
          "What the display set shows, as (height, width, 4) uint8 RGBA: its objects, cropped,\n"
          "coloured by its palette, over the region of the screen that holds them (see\n"
          "image_position). Objects defined by earlier display sets are not drawn. (0, 0, 4)\n"
          "when it shows nothing.")
      .def_property_readonly(
          "image_position",
          [](const PyDisplaySet& d) -> std::optional<std::pair<int, int>> {
            const auto shown = picture(screen_of(d));
            if (!shown) return std::nullopt;
            // The region's corner on the video plane, where image() was drawn.
            return std::pair<int, int>(shown->second.x, shown->second.y);
          },
          "(x, y) of image() on the video plane, or None when it shows nothing.")
      .def("__repr__", [](const PyDisplaySet& d) {
        return "<capsift.DisplaySet track=" + std::to_string(d.track) +
               " pts=" + py::repr(py::float_(seconds(d.set().pts_ms))).cast<std::string>() +
               " segments=" + std::to_string(d.set().segments.size()) + ">";
      });
}

// ---------------------------------------------------------------- reader

// An Extractor for Python: an iterator of DisplaySet, usable from any one
// thread at a time (a lock keeps two threads from stepping it at once).
// Display sets are read a batch at a time with the GIL released, so that a
// thread reading another file seldom waits for the GIL to come back.
class Reader {
 public:
  Reader(const py::object& source, const ReadOptions& options) {
    // Input is converted and the playlist checked with the GIL; only opening runs without it, and
    // its error is raised once the GIL is back.
    const Input input = Input::of(source);
    input.refuse_playlist(options.playlist);
    const ExtractOptions library = options.library();
    extractor_.emplace(value_or_raise(without_gil([&] { return input.open(library); })));
    // The container's format as text, copied into every Track.
    container_ = std::string(to_string(extractor_->format()));
    // Tracks carry no counts here, so display_sets is what the container announces.
    for (const auto& t : extractor_->tracks()) tracks_.push_back({t, container_, std::nullopt});
  }

  PyDisplaySet next() {
    // The fast path, a free mutex and a display set left in the batch, keeps the GIL. Otherwise
    // the GIL is released before blocking: a thread filling the batch holds the mutex without the
    // GIL and must take the GIL back to return, so waiting on the mutex with the GIL held would
    // deadlock.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock || taken_ == batch_.size()) {
      if (lock) lock.unlock();
      without_gil([&] {
        lock.lock();
        // Checked again under the lock: another thread may have filled the batch while this one
        // waited.
        if (taken_ == batch_.size()) fill();
      });
    }
    // Still empty after a fill: the reading has ended, or stopped at an error.
    if (taken_ == batch_.size()) {
      // Taken out so the error is raised once; the calls after it stop the iteration.
      const std::optional<PgsError> error = std::exchange(error_, std::nullopt);
      // The mutex is let go before calling into Python to raise.
      lock.unlock();
      if (error) raise(*error);
      throw py::stop_iteration();
    }
    // Moved out: each display set is given once, and its slot is not read again.
    return std::move(batch_[taken_++]);
  }

  void close() {
    // Waits without the GIL for any fill in progress. Later calls to next find no extractor and an
    // empty batch and stop; error_ is kept, so an error not yet raised is still raised first.
    without_gil([&] {
      const std::lock_guard lock(mutex_);
      extractor_.reset();
      batch_.clear();
      taken_ = 0;
    });
  }

  const std::vector<Track>& tracks() const { return tracks_; }
  const std::string& container() const { return container_; }

 private:
  // Display sets read at once: enough that the GIL changes hands seldom,
  // few enough that the first comes soon.
  static constexpr std::size_t kBatch = 32;

  // The next batch, into batch_; at the end or at an error (kept for the
  // call after the display sets before it) the extractor is let go.
  void fill() {
    // Runs only once every held display set was given, so nothing unread is dropped.
    batch_.clear();
    taken_ = 0;
    while (extractor_ && batch_.size() < kBatch) {
      std::optional<Extractor::Item> step = extractor_->next();
      // No item is the end; an item holding an error ends the reading too, the error kept. Either
      // way the extractor is released at once.
      if (!step || !*step) {
        if (step) error_ = std::move(step->error());
        extractor_.reset();
        break;
      }
      const std::uint32_t track = (*step)->track_id;
      // Each track's latest link, found by a linear search over the tracks seen so far; a new
      // track starts with no chain.
      auto latest = std::ranges::find(latest_, track, &PyDisplaySet::track);
      if (latest == latest_.end()) latest = latest_.insert(latest_.end(), {track, nullptr});
      // The new set is chained after the track's previous one, and the batch gets a copy sharing
      // that chain.
      latest->link = link_after(std::move(latest->link), std::move((*step)->display_set));
      batch_.push_back(*latest);
    }
  }

  // Guards every member below but tracks_ and container_, which are fixed once constructed.
  std::mutex mutex_;
  std::optional<Extractor> extractor_;  // empty once closed or at the end
  std::vector<PyDisplaySet> latest_;    // each track's last display set
  std::vector<PyDisplaySet> batch_;     // read, from batch_[taken_] on not yet given
  std::size_t taken_ = 0;
  std::optional<PgsError> error_;  // what ended the reading, not yet raised
  // Filled once in the constructor; the tracks property returns them by reference.
  std::vector<Track> tracks_;
  std::string container_;
};

void bind_reader(py::module_& m) {
  py::class_<Reader>(m, "Reader")
      .def(py::init<const py::object&, const ReadOptions&>())
      .def("__iter__", [](Reader& r) -> Reader& { return r; })
      .def("__next__", &Reader::next)
      .def("close", &Reader::close)
      .def_property_readonly("tracks", &Reader::tracks)
      .def_property_readonly("container", &Reader::container);
}

// ---------------------------------------------------------------- check

struct PyFinding {
  std::uint32_t track = 0;
  Finding finding;
};

void bind_check(py::module_& m) {
  py::class_<PyFinding>(m, "Finding", "One fault `capsift check` reports.")
      .def_readonly("track", &PyFinding::track)
      .def_property_readonly(
          "kind", [](const PyFinding& f) { return std::string(kind_word(f.finding.kind)); },
          "The stable kind word, e.g. 'undefined_object'.")
      .def_property_readonly(
          "index", [](const PyFinding& f) { return f.finding.index; },
          "The display set's index in its track, or None for bytes outside any.")
      .def_property_readonly("pts",
                             [](const PyFinding& f) -> std::optional<double> {
                               // None when the finding has no time.
                               const auto ms = f.finding.pts_ms();
                               if (!ms) return std::nullopt;
                               return seconds(*ms);
                             })
      .def_property_readonly("message", [](const PyFinding& f) { return f.finding.message; })
      .def("__repr__", [](const PyFinding& f) {
        return "<capsift.Finding " + std::string(kind_word(f.finding.kind)) + ": " +
               f.finding.message + ">";
      });
  m.def("check", [](const py::object& source, const std::vector<std::uint32_t>& tracks) {
    const Input input = Input::of(source);
    // Checked without the GIL; an error is raised once the GIL is back.
    const CheckReport report = value_or_raise(without_gil([&] { return input.check(tracks); }));
    std::vector<PyFinding> findings;
    for (const TrackCheck& track : report.tracks) {
      // Flattened track by track, each finding tagged with its track's id.
      for (const Finding& f : track.findings) findings.push_back({track.track_id, f});
    }
    return findings;
  });
}

// ---------------------------------------------------------------- writing

// Writes `sets` as a .sup file at `path`, complete or absent (an existing
// file is replaced only once the new one is whole); its size.
std::uint64_t encode(const std::vector<const PyDisplaySet*>& sets,
                     const std::filesystem::path& path) {
  return value_or_raise(without_gil([&]() -> Result<std::uint64_t> {
    // Every failure below returns before commit(), the step after which the file is whole at
    // `path`.
    auto out = OutputFile::open(path.string(), "encode");
    if (!out) return fail(std::move(out.error()));
    // The writer takes the descriptor; `out` still commits the file and measures it.
    auto writer = SupWriter::over_fd(out->take_fd());
    for (const PyDisplaySet* set : sets) {
      if (auto r = writer.write(set->set()); !r) return fail(std::move(r.error()));
    }
    if (auto r = writer.finish(); !r) return fail(std::move(r.error()));
    if (auto r = out->commit(); !r) return fail(std::move(r.error()));
    // The size is read after the commit.
    return out->size();
  }));
}

// One file extract(), retime() or edit() wrote.
struct Written {
  std::string path;
  std::uint32_t track = 0;
  std::uint64_t bytes = 0;
  std::uint64_t dropped = 0;  // display sets an edit dropped before zero
};

// The tracks of `input` into files named as `capsift extract -o OUTPUT`
// names them (capsift/output_names.hpp): OUTPUT for one track; OUTPUT's
// stem with _track<id> for several; a name template, a folder or
// media-server names each track by its template (an input read by path).
// With `editors`, each track's display sets pass through its editor. Every
// file is complete or absent; the input is never overwritten. Two tracks
// that a template names alike write nothing: `clash` says which.
Result<std::vector<Written>> extract_files(const Input& input, const OutputPlan& plan,
                                           const ExtractOptions& options, std::string& clash,
                                           TrackEditors* editors = nullptr) {
  auto ex = input.open(options);
  if (!ex) return fail(std::move(ex.error()));
  // Every track asked for must be in the file, or nothing is written.
  if (auto r = require_tracks(ex->file_tracks(), options.tracks); !r) return fail(r.error());
  std::vector<std::pair<std::uint32_t, std::string>> targets;
  if (plan.named) {
    // Named plans come only with a path, as write_files checks, so path() is set here.
    const std::string name = input.path()->string();
    const auto paths = plan.track_paths(name, ex->tracks());
    PathClaims claims;
    // Paths are claimed in track order; the first path claimed twice stops everything before any
    // folder is made or file written, with an empty, successful result and `clash` set.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::uint32_t id = ex->tracks()[i].track_id;
      if (auto taken = claims.claim(paths[i], "track " + std::to_string(id) + " of " + name)) {
        taken->pop_back();  // the command line's final newline
        clash = std::move(*taken);
        return std::vector<Written>{};
      }
      targets.emplace_back(id, paths[i]);
    }
    // Parent folders are made only once every path is known to be distinct.
    for (const auto& target : targets) make_parent_folders(target.second);
  }
  const auto target_of = [&](std::uint32_t id) {
    return std::ranges::find(targets, id, &decltype(targets)::value_type::first)->second;
  };
  std::optional<TrackFiles> files;
  if (plan.named) {
    // Named files take their path from target_of; otherwise they go in the output's folder and get
    // their names from plain_paths once the written tracks are known.
    files.emplace(target_of);
  } else {
    files.emplace(split_output_path(plan.output).directory);
  }
  std::optional<PgsError> write_error;
  // Shared by the editors and the direct path, so every write goes through TrackFiles.
  const TrackEditors::Emit to_file = [&](std::uint32_t id, const DisplaySetView& set) {
    return files->write(id, set);
  };
  auto visited = std::move(*ex).visit_views_by_track(
      [&](const PgsTrackInfo& track, const DisplaySetView& set) -> Result<void> {
        auto r =
            editors ? editors->push(track.track_id, set, to_file) : to_file(track.track_id, set);
        // A write error is kept apart from the visit's own result, so that it is the one reported.
        if (!r) write_error = r.error();
        return r;
      });
  // Editors finish only when no write failed.
  if (editors && !write_error) {
    if (auto r = editors->finish(to_file); !r) write_error = r.error();
  }
  // A write error comes first, then a reading error, then the failure of TrackFiles' own finish.
  if (write_error) return fail(std::move(*write_error));
  if (!visited) return fail(std::move(visited.error()));
  if (auto r = files->finish(); !r) return fail(std::move(r.error()));
  // The tracks TrackFiles wrote, in its order; paths[i] names tracks[i].
  const auto& tracks = files->tracks();
  std::vector<std::string> paths;
  if (plan.named) {
    for (const auto& t : tracks) paths.push_back(target_of(t.id));
  } else {
    std::vector<std::uint32_t> ids;
    for (const auto& t : tracks) ids.push_back(t.id);
    paths = plan.plain_paths(ids);
  }
  if (input.path()) {
    // Checked before any commit, so a path naming the input fails with no new file in place.
    if (auto r = refuse_input_overwrite(*input.path(), paths); !r) {
      return fail(std::move(r.error()));
    }
  }
  std::vector<Written> written;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // Committed one by one: a failure midway leaves the files before it committed.
    if (auto r = files->commit(i, paths[i]); !r) return fail(std::move(r.error()));
    written.push_back(
        {paths[i], tracks[i].id, tracks[i].bytes, editors ? editors->dropped(tracks[i].id) : 0});
  }
  return written;
}

// extract(), retime() and edit(): each track of `source` into its file,
// named as extract() names it, through `edit` when there is one.
std::vector<Written> write_files(const py::object& source, const std::string& output,
                                 bool media_server_names, const ReadOptions& options,
                                 const std::optional<Edit>& edit) {
  // A bad template is refused before the input is touched.
  if (auto bad = template_error(output)) {
    bad->pop_back();  // the command line's final newline
    throw py::value_error(*bad);
  }
  const Input input = Input::of(source);
  const OutputPlan plan{output, media_server_names, uses_name_template(output, media_server_names),
                        ".sup"};
  // Those names come from the input's path, so bytes cannot use them.
  if (!input.path() && plan.named) {
    throw py::value_error(
        "a name template, a folder or media_server_names names the files after the input's "
        "name: give extract() a path, not bytes");
  }
  input.refuse_playlist(options.playlist);
  const ExtractOptions library = options.library();
  std::optional<TrackEditors> editors;
  // Built with the GIL held; a bad edit is raised before any reading.
  if (edit) editors.emplace(value_or_raise(TrackEditors::create(*edit)));
  std::string clash;
  // The whole extraction runs without the GIL; a clash comes back as text and is raised once the
  // GIL is held again.
  auto written = value_or_raise(without_gil(
      [&] { return extract_files(input, plan, library, clash, editors ? &*editors : nullptr); }));
  // A clash leaves `written` empty and no file written.
  if (!clash.empty()) throw py::value_error(clash);
  return written;
}

void bind_writing(py::module_& m) {
  // Takes display sets from any readers and tracks, written in the order given.
  m.def("encode", &encode);
  py::class_<Written>(m, "Written", "One file extract(), retime() or edit() wrote.")
      .def_readonly("path", &Written::path)
      .def_readonly("track", &Written::track)
      .def_readonly("bytes", &Written::bytes)
      .def_readonly("dropped", &Written::dropped,
                    "Display sets an edit dropped because they would start before zero.")
      .def("__repr__", [](const Written& w) {
        return "<capsift.Written track=" + std::to_string(w.track) + " " + w.path + " (" +
               std::to_string(w.bytes) + " bytes)>";
      });
  m.def("extract", [](const py::object& source, const std::string& output, bool media_server_names,
                      const ReadOptions& options) {
    // extract() is edit() without an edit.
    return write_files(source, output, media_server_names, options, std::nullopt);
  });
  // Bound directly: the optional Edit takes None for no edit.
  m.def("edit", &write_files);
}

void bind_edit(py::module_& m) {
  py::class_<Edit>(m, "Edit", "The edits of retime() and edit(), times in 90 kHz ticks.")
      .def(py::init<>())
      .def_readwrite("shift", &Edit::shift)
      .def_readwrite("crop_top", &Edit::crop_top)
      .def_readwrite("crop_bottom", &Edit::crop_bottom)
      .def_readwrite("crop_width", &Edit::crop_width)
      .def_readwrite("crop_height", &Edit::crop_height)
      .def_readwrite("move_y", &Edit::move_y)
      .def_readwrite("forced", &Edit::forced)
      .def_readwrite("forced_from", &Edit::forced_from)
      .def_readwrite("forced_to", &Edit::forced_to)
      .def(
          "set_fps",
          [](Edit& e, std::string_view from, std::string_view to) {
            // Both rate names must be known; otherwise fps is left as it was and False is
            // returned.
            const auto a = video_rate_named(from);
            const auto b = video_rate_named(to);
            if (a && b) e.fps = RateChange{*a, *b};
            return a && b;
          },
          "Scales times by FROM/TO, two of the rates a composition names; False for others.")
      .def(
          "set_sync",
          [](Edit& e, std::int64_t a, std::int64_t a2, std::int64_t b, std::int64_t b2) {
            // Stored as given, with no check here.
            e.sync = SyncPoints{a, a2, b, b2};
          },
          "The linear map taking time a to a2 and b to b2.");
  m.def("edit_problem", &edit_problem);
}

}  // namespace
}  // namespace capsift::python

PYBIND11_MODULE(_capsift, m) {
  namespace py = pybind11;
  using namespace capsift::python;
  m.doc() = "The capsift library; use the capsift package, which wraps it.";
  // The library's version string, as a module attribute.
  m.attr("version") = std::string(capsift::version());
  bind_read_options(m);
  bind_track(m);
  bind_display_set(m);
  bind_reader(m);
  bind_check(m);
  bind_writing(m);
  bind_edit(m);
  // tracks() is file_tracks, playlist and count passed through.
  m.def("tracks", &file_tracks);
  m.def(
      "parse_time", [](const std::string& text) { return capsift::parse_timestamp(text); },
      "A time as the command line reads --start: seconds, MM:SS or HH:MM:SS; milliseconds.");
}
