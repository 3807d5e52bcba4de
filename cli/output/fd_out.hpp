// Output that must reach the reader line by line (NDJSON on standard
// output) is written with write_all (capsift/output_file.hpp), which hands
// the bytes to the kernel before it returns; a reader that has gone shows
// as a broken pipe.
#pragma once

#include "capsift/error.hpp"
#include "capsift/output_file.hpp"  // write_all

namespace capsift::cli {

// True for the error a write to a pipe gives once its reader has gone.
bool is_broken_pipe(const PgsError& error);

}  // namespace capsift::cli
