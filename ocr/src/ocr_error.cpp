/*
 * OcrError's text: its own message or a shared empty one, and to_string prefixed "OCR: " unless a
 * passed-on error speaks.
 */
#include "capsift/ocr_error.hpp"

namespace capsift::ocr {

const std::string& OcrError::message() const {
  static const std::string none;
  const std::string* own = std::get_if<std::string>(&error_);
  return own ? *own : none;
}

std::string OcrError::to_string() const {
  if (const PgsError* passed = passed_on()) return passed->to_string();
  return "OCR: " + std::get<std::string>(error_);
}

}  // namespace capsift::ocr
