// The values of the edit options of retime and edit (capsift/edit.hpp):
// --shift, --fps, --sync, --crop, --crop-to, --move-y, --forced, --from
// and --to. Each bad value is one line, ending in "\n", that names the
// option and the value and says what it takes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "capsift/edit.hpp"
#include "commands/option_table.hpp"

namespace capsift::cli {

// A signed time in ticks: "-1.5", "0:00:02.250", "-0:01:00" (the sign
// applies to the whole time); nothing when the text is no time or the
// time lies beyond kMaxEditTicks.
std::optional<std::int64_t> parse_edit_time(std::string_view text);

// Stores the value of the edit option `option` in `edit`.
std::expected<void, std::string> store_edit_value(const OptionEntry& option, std::string_view value,
                                                  Edit& edit);

// The message for an edit that cannot run: none of the edit options
// given (no edit), --from or --to without --forced, or values that do not go
// together (edit_problem).
std::optional<std::string> edit_args_problem(const std::optional<Edit>& edit);

}  // namespace capsift::cli
