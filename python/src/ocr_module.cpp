// capsift._capsift_ocr: text recognition (capsift::ocr, Tesseract), a module
// of its own so that only capsift.ocr() loads Tesseract's libraries.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "capsift/api.hpp"
#include "capsift/cue_text.hpp"
#include "capsift/extractor.hpp"
#include "capsift/ocr.hpp"
#include "capsift/output_file.hpp"
#include "convert.hpp"

namespace capsift::python {
namespace {

// A cue as the package passes it: start and end in milliseconds, the text.
using CueTuple = std::tuple<double, double, std::string>;

// The cues of one track of `input`: `track`, or the file's only one. A file
// of several tracks and no `track` gives no cues and the ids in `several`.
ocr::OcrResult<std::vector<ocr::Cue>> recognise(const Input& input,
                                                std::optional<std::uint32_t> track,
                                                const std::optional<std::string>& lang,
                                                unsigned workers, const ExtractOptions& options,
                                                std::string& several) {
  auto ex = input.open(options);
  if (!ex) return ocr::fail(std::move(ex.error()));
  if (auto r = require_tracks(ex->file_tracks(), options.tracks); !r) {
    return ocr::fail(r.error());
  }
  if (ex->tracks().empty()) return ocr::fail(PgsError::no_pgs_tracks());
  if (!track && ex->tracks().size() > 1) {
    for (const auto& t : ex->tracks())
      several += (several.empty() ? "" : ", ") + std::to_string(t.track_id);
    return std::vector<ocr::Cue>{};
  }
  const PgsTrackInfo& chosen =
      track ? *std::ranges::find(ex->tracks(), *track, &PgsTrackInfo::track_id)
            : ex->tracks().front();
  ocr::OcrOptions ocr_options;
  ocr_options.languages = lang.value_or(ocr::tesseract_language(chosen.language));
  ocr_options.workers = workers;
  std::vector<ocr::Cue> cues;
  auto reader = ocr::CueReader::open(ocr_options, [&cues](ocr::Cue&& cue) -> Result<void> {
    cues.push_back(std::move(cue));
    return {};
  });
  if (!reader) return ocr::fail(std::move(reader.error()));
  for (auto& item : *ex) {
    if (!item) return ocr::fail(std::move(item.error()));
    if (item->track_id != chosen.track_id) continue;
    if (auto r = reader->push(item->display_set); !r) return ocr::fail(std::move(r.error()));
  }
  if (auto r = reader->finish(); !r) return ocr::fail(std::move(r.error()));
  return cues;
}

// The value of `result`, or its error raised: an error of the input or the
// output as the exception of its kind, recognition's own as
// capsift.OcrError, with the library's message.
template <class T>
T value_or_raise(ocr::OcrResult<T>&& result) {
  if (!result) {
    if (const PgsError* passed = result.error().passed_on()) raise(*passed);
    py::object exception =
        py::module_::import("capsift._errors").attr("OcrError")(result.error().to_string());
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
  }
  return std::move(*result);
}

// Writes `cues` as `capsift ocr` writes a track's file, complete or absent.
Result<void> write_cues(const std::vector<ocr::Cue>& cues, const std::string& path, bool vtt) {
  const ocr::CueFormat format = vtt ? ocr::CueFormat::WebVtt : ocr::CueFormat::Srt;
  std::string text(ocr::cue_file_header(format));
  for (std::size_t i = 0; i < cues.size(); ++i) ocr::append_cue(format, i + 1, cues[i], text);
  auto out = OutputFile::open(path, "text");
  if (!out) return fail(std::move(out.error()));
  if (auto r = write_all(out->fd(), text); !r) return fail(std::move(r.error()));
  return out->commit();
}

}  // namespace
}  // namespace capsift::python

PYBIND11_MODULE(_capsift_ocr, m) {
  namespace py = pybind11;
  using namespace capsift;
  using namespace capsift::python;
  m.doc() = "Text recognition for the capsift package; use capsift.ocr().";
  bind_read_options(m);
  m.def("recognise", [](const py::object& source, std::optional<std::uint32_t> track,
                        const std::optional<std::string>& lang, unsigned workers,
                        ReadOptions options) {
    const Input input = Input::of(source);
    input.refuse_playlist(options.playlist);
    if (track) options.tracks = {*track};
    const ExtractOptions library = options.library();
    std::string several;
    const auto cues = value_or_raise(
        without_gil([&] { return recognise(input, track, lang, workers, library, several); }));
    if (!several.empty()) {
      throw py::value_error("The file has several PGS tracks (" + several +
                            "): choose one with track=");
    }
    std::vector<CueTuple> out;
    for (const ocr::Cue& c : cues) out.emplace_back(c.start_ms, c.end_ms, c.text);
    return out;
  });
  m.def("write_cues", [](const std::vector<CueTuple>& tuples, const std::string& path, bool vtt) {
    std::vector<ocr::Cue> cues;
    for (const auto& [start, end, text] : tuples) cues.push_back({start, end, text});
    value_or_raise(without_gil([&] { return write_cues(cues, path, vtt); }));
  });
}
