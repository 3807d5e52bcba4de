// The error type of capsift::ocr. Text recognition fails for reasons of
// its own (a language model missing or unusable, an engine that would not
// load) and passes on the errors of what it reads from and writes to: the
// input's PgsError, the cue sink's.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "capsift/error.hpp"
#include "capsift/export.hpp"

namespace capsift::ocr {

class CAPSIFT_API OcrError {
 public:
  // Text recognition could not run; `message` says why.
  static OcrError recognition(std::string message) { return OcrError(std::move(message)); }
  // An error of the input or the sink, passed on as it is.
  OcrError(PgsError error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  // The error passed on, or nothing for recognition's own.
  const PgsError* passed_on() const { return std::get_if<PgsError>(&error_); }
  // Recognition's own message; empty for an error passed on.
  const std::string& message() const;

  // "OCR: " and recognition's message, or the passed-on error's text.
  std::string to_string() const;

  friend bool operator==(const OcrError&, const OcrError&) = default;

 private:
  explicit OcrError(std::string message) : error_(std::move(message)) {}
  std::variant<std::string, PgsError> error_;
};

template <class T>
using OcrResult = std::expected<T, OcrError>;

// Shorthand for returning an error from a function that yields OcrResult<T>.
inline std::unexpected<OcrError> fail(OcrError e) {
  return std::unexpected<OcrError>(std::move(e));
}

}  // namespace capsift::ocr
