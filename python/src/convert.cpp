/*
 * Turns the library's failures into the package's Python exceptions and lets one Input stand for
 * either a path or a bytes-like object. For a buffer, Input::of exports the object's bytes through
 * a HeldBuffer whose shared ownership goes into the memory source, so the export lasts as long as
 * any reading of it; each other Input method picks the path or byte form of the library call.
 * ReadOptions carries the checked keyword arguments and becomes ExtractOptions through library().
 */
#include "convert.hpp"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <span>
#include <string>

#include "capsift/types.hpp"

namespace capsift::python {

void raise(const PgsError& error) {
  // Only an I/O cause carries an operating-system error code; every other error passes None.
  const IoError* io = error.cause();
  const std::optional<int> code = io != nullptr ? io->os_code() : std::nullopt;
  py::object exception =
      py::module_::import("capsift._errors")
          .attr("from_library")(static_cast<int>(error.kind()), error.to_string(), code);
  // The exception object becomes the pending Python error, and error_already_set carries it out
  // through pybind11 to the caller.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

namespace {

// A Python object's bytes, exported as a buffer for as long as this lives.
// Released with the GIL, on whichever thread lets go of the last reference.
class HeldBuffer {
 public:
  explicit HeldBuffer(const py::object& object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  HeldBuffer(const HeldBuffer&) = delete;
  HeldBuffer& operator=(const HeldBuffer&) = delete;
  // The last reference may go on a thread running without the GIL, so the destructor takes it
  // before releasing the view.
  ~HeldBuffer() {
    const py::gil_scoped_acquire gil;
    PyBuffer_Release(&view_);
  }

  std::span<const std::uint8_t> bytes() const {
    return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

}  // namespace

Input Input::of(const py::object& source) {
  Input input;
  if (py::isinstance<py::buffer>(source) && !py::isinstance<py::bytes>(source)) {
    // The span is taken before `held` is moved into the source, which from then on owns the
    // export.
    auto held = std::make_shared<const HeldBuffer>(source);
    const auto bytes = held->bytes();
    input.bytes_ = memory_source(bytes, std::move(held));
  } else {
    input.path_ = source.cast<std::filesystem::path>();
  }
  return input;
}

Result<Extractor> Input::open(const ExtractOptions& options) const {
  return path_ ? Extractor::open(*path_, options) : Extractor::open(bytes_, options);
}

Result<FileDescription> Input::describe(std::optional<unsigned> playlist) const {
  // With bytes, describe and count take no playlist; refuse_playlist, called first, is what
  // rejects one.
  return path_ ? describe_file(*path_, playlist) : describe_source(bytes_);
}

Result<std::vector<TrackCounts>> Input::count(std::optional<unsigned> playlist) const {
  return path_ ? count_track_display_sets(*path_, playlist) : count_track_display_sets(bytes_);
}

Result<CheckReport> Input::check(const std::vector<std::uint32_t>& tracks) const {
  return path_ ? check_file(*path_, tracks) : check_source(bytes_, tracks);
}

void Input::refuse_playlist(std::optional<unsigned> playlist) const {
  if (playlist && !path_) {
    throw py::value_error(
        "playlist= picks a playlist of a disc folder, read by its path, not from bytes");
  }
}

ExtractOptions ReadOptions::library() const {
  ExtractOptions options;
  options.tracks = tracks;
  options.start_ms = start_ms;
  options.end_ms = end_ms;
  options.forced_only = forced_only;
  // A plain cast of the int the package passes.
  options.storage = static_cast<Storage>(storage);
  options.threads = threads;
  options.playlist = playlist;
  return options;
}

void bind_read_options(py::module_& m) {
  py::class_<ReadOptions>(m, "ReadOptions", py::module_local())
      .def(py::init<>())
      .def_readwrite("tracks", &ReadOptions::tracks)
      .def_readwrite("start_ms", &ReadOptions::start_ms)
      .def_readwrite("end_ms", &ReadOptions::end_ms)
      .def_readwrite("forced_only", &ReadOptions::forced_only)
      .def_readwrite("storage", &ReadOptions::storage)
      .def_readwrite("threads", &ReadOptions::threads)
      .def_readwrite("playlist", &ReadOptions::playlist);
}

}  // namespace capsift::python
