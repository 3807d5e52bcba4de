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

#include "capsift/api.hpp"
#include "capsift/byte_source.hpp"
#include "capsift/check.hpp"
#include "capsift/error.hpp"
#include "capsift/extractor.hpp"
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

// What a reading opens: a file by its path, or the bytes of a whole file,
// read in place from the Python object that holds them (kept alive, and
// its buffer held, for as long as a reading of them lives).
class Input {
 public:
  // Bytes-like objects but bytes are a file's contents; str, bytes and
  // os.PathLike are paths. Called with the GIL held.
  static Input of(const py::object& source);

  // The path; nothing for bytes.
  const std::optional<std::filesystem::path>& path() const { return path_; }

  // The library's calls on the input; each may run without the GIL. A
  // playlist is picked from a disc folder, found by path: with bytes,
  // `playlist` must be nothing (see refuse_playlist).
  Result<Extractor> open(const ExtractOptions& options) const;
  Result<FileDescription> describe(std::optional<unsigned> playlist) const;
  Result<std::vector<TrackCounts>> count(std::optional<unsigned> playlist) const;
  Result<CheckReport> check(const std::vector<std::uint32_t>& tracks) const;

  // Raises ValueError when `playlist` is asked of bytes. Called with the GIL.
  void refuse_playlist(std::optional<unsigned> playlist) const;

 private:
  std::optional<std::filesystem::path> path_;
  std::shared_ptr<const ByteSource> bytes_;
};

// Binds ReadOptions as capsift._capsift.ReadOptions.
void bind_read_options(py::module_& m);

}  // namespace capsift::python
