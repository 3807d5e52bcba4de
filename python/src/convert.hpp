// What both extension modules share: the library's errors raised as the
// package's exceptions (capsift/_errors.py), calls made without the GIL,
// and the options of a reading.
#pragma once

#include <pybind11/pybind11.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/options.hpp"

namespace capsift::python {

namespace py = pybind11;

// Raises `error` as the capsift exception of its kind, with the library's
// message. Called with the GIL held.
[[noreturn]] void raise(const PgsError& error);

// The value of `result`, or its error raised.
template <class T>
T value_or_raise(Result<T>&& result) {
  if (!result) raise(result.error());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// `work()` run with the GIL released, so that other Python threads run
// meanwhile. `work` must not touch Python objects.
template <class Work>
auto without_gil(Work&& work) {
  py::gil_scoped_release released;
  return work();
}

// The keyword arguments of capsift.open() after the package has checked
// them: times in milliseconds, the storage as its enum value.
struct ReadOptions {
  std::vector<std::uint32_t> tracks;
  std::optional<double> start_ms;
  std::optional<double> end_ms;
  bool forced_only = false;
  int storage = 0;
  unsigned threads = 0;
  std::optional<unsigned> playlist;

  ExtractOptions library() const;
};

// What a reading opens: a path, or the bytes of a whole file, held in an
// anonymous memory file that the path /proc/self/fd/N names while it lives.
class Input {
 public:
  explicit Input(std::filesystem::path path) : path_(std::move(path)) {}
  // Bytes-like objects but bytes are a file's contents; str, bytes and
  // os.PathLike are paths.
  static Input of(const py::object& source);

  const std::filesystem::path& path() const { return path_; }

 private:
  static Input from_bytes(const py::buffer& data);

  std::filesystem::path path_;
  std::shared_ptr<int> memory_;  // the memory file's descriptor, when there is one
};

// Binds ReadOptions as capsift._capsift.ReadOptions.
void bind_read_options(py::module_& m);

}  // namespace capsift::python
