// The command handlers. Each returns success or the PgsError that main
// prints as "Error: <text>"; argument errors end the process inside the
// handler (status 1) before any file is opened.
#pragma once

#include <span>
#include <string>

#include "capsift/error.hpp"

namespace capsift::cli {

// `args` is the whole argument list; the input file is element 2.
Result<void> cmd_tracks(std::span<const std::string> args);
Result<void> cmd_extract(std::span<const std::string> args);
// extract with every display set edited (capsift/edit.hpp).
Result<void> cmd_retime(std::span<const std::string> args);
Result<void> cmd_edit(std::span<const std::string> args);
Result<void> cmd_stream(std::span<const std::string> args);
Result<void> cmd_bench(std::span<const std::string> args);
Result<void> cmd_export(std::span<const std::string> args);
Result<void> cmd_import(std::span<const std::string> args);
// check's exit status on success: 0 when nothing was found, 2 when the
// stream has findings.
Result<int> cmd_check(std::span<const std::string> args);
// Built with capsift::ocr only.
Result<void> cmd_ocr(std::span<const std::string> args);
// `args` starts at element 2 (encode takes no input file).
Result<void> cmd_encode(std::span<const std::string> args);

}  // namespace capsift::cli
