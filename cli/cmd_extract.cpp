#include "args.hpp"
#include "commands.hpp"
#include "usage.hpp"

namespace capsift::cli {

Result<void> cmd_extract(std::span<const std::string> args) {
  const std::string& input = require_input(args, kExtractUsage);
  const ExtractOptions opts = or_exit(scan_extract_options(args));
  (void)input;
  (void)opts;
  return fail(PgsError::unknown_format());
}

}  // namespace capsift::cli
