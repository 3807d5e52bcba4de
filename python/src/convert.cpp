#include "convert.hpp"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "capsift/types.hpp"

namespace capsift::python {

void raise(const PgsError& error) {
  const IoError* io = error.cause();
  const std::optional<int> code = io != nullptr ? io->os_code() : std::nullopt;
  py::object exception =
      py::module_::import("capsift._errors")
          .attr("from_library")(static_cast<int>(error.kind()), error.to_string(), code);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

Input Input::of(const py::object& source) {
  if (py::isinstance<py::buffer>(source) && !py::isinstance<py::bytes>(source)) {
    return from_bytes(source.cast<py::buffer>());
  }
  return Input(source.cast<std::filesystem::path>());
}

Input Input::from_bytes(const py::buffer& data) {
  const py::buffer_info info = data.request();
  const auto* bytes = static_cast<const char*>(info.ptr);
  const auto size = static_cast<std::size_t>(info.size * info.itemsize);
  const int fd = ::memfd_create("capsift-input", MFD_CLOEXEC);
  if (fd < 0) raise(IoError::from_errno(errno));
  std::shared_ptr<int> memory(new int(fd), [](const int* owned) {
    ::close(*owned);
    delete owned;
  });
  const int error = without_gil([&] {
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd, bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      done += static_cast<std::size_t>(n);
    }
    return 0;
  });
  if (error != 0) raise(IoError::from_errno(error));
  Input input("/proc/self/fd/" + std::to_string(fd));
  input.memory_ = std::move(memory);
  return input;
}

ExtractOptions ReadOptions::library() const {
  ExtractOptions options;
  options.tracks = tracks;
  options.start_ms = start_ms;
  options.end_ms = end_ms;
  options.forced_only = forced_only;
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
