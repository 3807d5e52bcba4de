/*
 * Parses the values of the edit options of retime and edit into an Edit, then checks the finished
 * Edit as a whole. store_edit_value picks a parser by the option's id. Local helpers split texts
 * such as "A,B", "AxB", "FROM:TO" and "A=A2,B=B2", and read whole-text integers and times. Every
 * rejected value becomes one message from invalid. Times become signed 90-per-millisecond ticks in
 * parse_edit_time. edit_args_problem then looks at combinations that single values cannot show.
 */
#include "commands/edit_args.hpp"

#include <charconv>
#include <cmath>

#include "commands/args.hpp"

namespace capsift::cli {
namespace {

// The whole text as a decimal integer of type T.
template <class T>
std::optional<T> parse_integer(std::string_view text) {
  // from_chars takes no leading '+', so one is stripped here; "++5" still fails, because
  // from_chars then sees "+5".
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects text that is empty, out of range for T ("70000" as uint16_t) or has trailing
  // characters ("12a" stops at 'a', so end falls short of the text's end).
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// "A,B" or "AxB" split at the first `separator`.
std::optional<std::pair<std::string_view, std::string_view>> split_at(std::string_view text,
                                                                      char separator) {
  // Only the first separator splits, so "1,2,3" gives "1" and "2,3", and the second part then
  // fails any integer parse.
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + 1)};
}

// message_name is used whatever spelling was typed, so "-o" and "--output" give the same text.
std::unexpected<std::string> invalid(const OptionEntry& option, std::string_view value,
                                     std::string_view use) {
  return std::unexpected("Invalid value for " + std::string(option.message_name) + ": " +
                         std::string(value) + " (use " + std::string(use) + ")\n");
}

// Both halves must be names video_rate_named knows; any other text on either side rejects the
// whole value.
std::optional<RateChange> parse_rates(std::string_view text) {
  const auto parts = split_at(text, ':');
  if (!parts) return std::nullopt;
  const auto from = video_rate_named(parts->first);
  const auto to = video_rate_named(parts->second);
  if (!from || !to) return std::nullopt;
  return RateChange{*from, *to};
}

// Two points split at the first ',' and each split at '='; all four times go through
// parse_edit_time, so each may carry its own leading '-'.
std::optional<SyncPoints> parse_sync(std::string_view text) {
  const auto points = split_at(text, ',');
  if (!points) return std::nullopt;
  const auto first = split_at(points->first, '=');
  const auto second = split_at(points->second, '=');
  if (!first || !second) return std::nullopt;
  const auto a = parse_edit_time(first->first);
  const auto a2 = parse_edit_time(first->second);
  const auto b = parse_edit_time(second->first);
  const auto b2 = parse_edit_time(second->second);
  if (!a || !a2 || !b || !b2) return std::nullopt;
  return SyncPoints{*a, *a2, *b, *b2};
}

}  // namespace

std::optional<std::int64_t> parse_edit_time(std::string_view text) {
  // The sign is taken here because the sign applies to the whole time; a second sign, as in "--1"
  // or "-+1", is rejected below.
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  const auto ms = parse_timestamp(text);
  // NaN, infinities and negative results from parse_timestamp are refused, so only the one leading
  // '-' can make a time negative.
  if (!ms || !std::isfinite(*ms) || *ms < 0) return std::nullopt;
  // 90 ticks per millisecond, rounded to the nearest tick: 1500 ms gives 135000 ticks, and 0.004
  // ms gives 0.36, which rounds to 0.
  const double ticks = std::round(*ms * 90.0);
  // The limit is checked on the double, before the cast, so the conversion to int64 and the
  // negation below stay in range.
  if (ticks > static_cast<double>(kMaxEditTicks)) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(ticks);
  return negative ? -whole : whole;
}

std::expected<void, std::string> store_edit_value(const OptionEntry& option, std::string_view value,
                                                  Edit& edit) {
  // Ids that are not edit options reach default and leave `edit` untouched.
  switch (option.id) {
    case OptionId::Shift: {
      const auto ticks = parse_edit_time(value);
      if (!ticks) return invalid(option, value, "a time such as -1.5 or 0:00:02.250");
      edit.shift = *ticks;
      return {};
    }
    case OptionId::Fps: {
      const auto rates = parse_rates(value);
      if (!rates) return invalid(option, value, "FROM:TO of 23.976, 24, 25, 29.97, 50, 59.94");
      edit.fps = *rates;
      return {};
    }
    case OptionId::Sync: {
      const auto sync = parse_sync(value);
      if (!sync) return invalid(option, value, "A=A2,B=B2, four times");
      edit.sync = *sync;
      return {};
    }
    case OptionId::Crop: {
      const auto parts = split_at(value, ',');
      // Without a comma both parts are nothing, so "10" is rejected; a crop of 0 lines is allowed.
      const auto top = parts ? parse_integer<std::uint16_t>(parts->first) : std::nullopt;
      const auto bottom = parts ? parse_integer<std::uint16_t>(parts->second) : std::nullopt;
      if (!top || !bottom) return invalid(option, value, "TOP,BOTTOM in lines");
      edit.crop_top = *top;
      edit.crop_bottom = *bottom;
      return {};
    }
    case OptionId::CropTo: {
      const auto parts = split_at(value, 'x');
      const auto width = parts ? parse_integer<std::uint16_t>(parts->first) : std::nullopt;
      const auto height = parts ? parse_integer<std::uint16_t>(parts->second) : std::nullopt;
      // Zero width or height is refused, unlike a zero crop.
      if (!width || !height || *width == 0 || *height == 0) {
        return invalid(option, value, "WIDTHxHEIGHT in pixels");
      }
      edit.crop_width = *width;
      edit.crop_height = *height;
      return {};
    }
    case OptionId::MoveY: {
      const auto lines = parse_integer<std::int32_t>(value);
      // Parsed as int32 so that "-70000" reads as a number but is then refused by the range check
      // of plus or minus 0xFFFF.
      if (!lines || *lines < -0xFFFF || *lines > 0xFFFF) {
        return invalid(option, value, "a number of lines, negative upward");
      }
      edit.move_y = *lines;
      return {};
    }
    case OptionId::Forced:
      // Only the exact words "set" and "clear" are accepted; the stored bool records which one.
      if (value != "set" && value != "clear") return invalid(option, value, "set or clear");
      edit.forced = value == "set";
      return {};
    case OptionId::From:
    case OptionId::To: {
      const auto ticks = parse_edit_time(value);
      // parse_edit_time allows negative times, but --from and --to must not be negative; after
      // this check the cast to uint64 keeps the value.
      if (!ticks || *ticks < 0) return invalid(option, value, "a time such as 90 or 0:01:30");
      (option.id == OptionId::From ? edit.forced_from : edit.forced_to) =
          static_cast<std::uint64_t>(*ticks);
      return {};
    }
    default:
      return {};
  }
}

std::optional<std::string> edit_args_problem(const std::optional<Edit>& given) {
  // An absent Edit means none of the edit options was stored.
  if (!given) {
    return "Nothing to edit: give --shift, --fps, --sync, --crop, --crop-to, --move-y or "
           "--forced\n";
  }
  const Edit& edit = *given;
  // --from and --to only bound --forced, so either one given alone is an error, checked before
  // edit_problem.
  if ((edit.forced_from || edit.forced_to) && !edit.forced)
    return "--from and --to need --forced\n";
  // edit_problem's text is wrapped so it starts and ends like the other messages.
  if (auto problem = edit_problem(edit)) return "Invalid edit: " + *problem + "\n";
  return std::nullopt;
}

}  // namespace capsift::cli
