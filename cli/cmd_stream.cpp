// The stream command: scans its options; the NDJSON output is not built yet.
#include "args.hpp"
#include "commands.hpp"
#include "usage.hpp"

namespace capsift::cli {

Result<void> cmd_stream(std::span<const std::string> args) {
  const std::string& input = require_input(args, kStreamUsage);
  const StreamOptions opts = or_exit(scan_stream_options(args));
  (void)input;
  (void)opts;
  return fail(PgsError::encoding_error("the stream command is not available yet"));
}

}  // namespace capsift::cli
