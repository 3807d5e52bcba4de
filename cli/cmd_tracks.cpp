/*
 * The tracks command: requires an input, then always fails with an unknown-format error.
 */
#include "args.hpp"
#include "commands.hpp"
#include "usage.hpp"

namespace capsift::cli {

Result<void> cmd_tracks(std::span<const std::string> args) {
  // With fewer than three arguments, this exits with the tracks usage message.
  const std::string& input = require_input(args, kTracksUsage);
  (void)input;
  return fail(PgsError::unknown_format());
}

}  // namespace capsift::cli
