// A Tesseract model file (<language>.traineddata) looked at before the
// engine loads it.
//
// The engine reads a model whole into memory and, given a damaged one,
// prints its own lines about it and fails; a file of gigabytes makes it
// allocate gigabytes. The file is checked first, so that the error is one
// line naming the file.
//
// The format: a 32-bit count of entries (at most kMaxModelEntries; written
// in either byte order, which a count that large in one order tells), then
// one 64-bit offset per entry in the same order, -1 for an entry that is
// absent, then the entries' bytes, each from its offset to the next
// present entry's (the last one to the end of the file).
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "capsift/ocr_error.hpp"

namespace capsift::ocr {

// The entries Tesseract reads at most (its own bound).
inline constexpr std::uint32_t kMaxModelEntries = 1000;
// The entry that holds the LSTM recogniser, the only one the engine is
// asked to use.
inline constexpr std::uint32_t kLstmModelEntry = 17;

// Whether `file` is a model the engine can be given: present, no larger
// than kMaxModelBytes, with a table of entries that lies within the file
// and an LSTM recogniser.
OcrResult<void> check_model(const std::filesystem::path& file);

// The names in Tesseract's form of several languages ("eng+deu").
std::vector<std::string_view> language_names(std::string_view languages);
// Where the model of language `name` is in `folder`.
std::filesystem::path model_file(const std::filesystem::path& folder, std::string_view name);
// check_model for each language of `languages`, in order.
OcrResult<void> check_models(const std::filesystem::path& folder, std::string_view languages);

}  // namespace capsift::ocr
