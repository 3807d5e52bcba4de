// The encode command: scans its options; rebuilding .sup files from NDJSON
// is not built yet.
#include "args.hpp"
#include "commands.hpp"
#include "usage.hpp"

namespace capsift::cli {

Result<void> cmd_encode(std::span<const std::string> args) {
  if (args.empty()) exit_with_message(kEncodeUsage);
  const EncodeOptions opts = or_exit(scan_encode_options(args));
  (void)opts;
  return fail(PgsError::encoding_error("the encode command is not available yet"));
}

}  // namespace capsift::cli
