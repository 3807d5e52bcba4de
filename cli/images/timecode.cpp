/*
 * Converts between 90 kHz ticks, frame numbers and "HH:MM:SS:FF" text for the six rates in kRates.
 * frame_rate_for and frame_rate_named only pick an entry of that table. ticks_to_frame and
 * frame_to_ticks both go through scale_rounded, which rounds halves up. format_timecode and
 * parse_timecode split and join a frame number at the rate's whole `nominal` count.
 */
#include "images/timecode.hpp"

#include <array>

namespace capsift::cli {
namespace {

constexpr std::uint64_t kTicksPerSecond = 90'000;

constexpr std::array<FrameRate, 6> kRates{{
    {24000, 1001, 24, 0x10, "23.976"},
    {24, 1, 24, 0x20, "24"},
    {25, 1, 25, 0x30, "25"},
    {30000, 1001, 30, 0x40, "29.97"},
    {50, 1, 50, 0x60, "50"},
    {60000, 1001, 60, 0x70, "59.94"},
}};

// Only a single digit gains a leading zero; longer values stay as they are, so hour 123 prints as
// "123".
std::string two_digits(std::uint64_t value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

// A run of two or more decimal digits (exactly two unless `wide`) from
// `at`, which is moved past it.
std::optional<std::uint64_t> digits(std::string_view text, std::size_t& at, bool wide) {
  const std::size_t start = at;
  std::uint64_t value = 0;
  // Nine digits at most keep `value` below 10^9. A tenth hours digit is left unread, and the
  // following ':' check then fails on it.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9) {
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
    ++at;
  }
  const std::size_t count = at - start;
  if (count < 2 || (!wide && count != 2)) return std::nullopt;
  return value;
}

// Whole periods of `per` are converted apart from the rest, so that no
// product exceeds 64 bits however late the time: `per` and `times` are at
// most 90 090 000, and the rest times `times` stays below 2^53.
std::uint64_t scale_rounded(std::uint64_t value, std::uint64_t times, std::uint64_t per) {
  // Example at 23.976 Hz: ticks_to_frame(90090) has per 90 090 000 and times 24 000, so it
  // computes (2 162 160 000 + 45 045 000) / 90 090 000 = 24. frame_to_ticks(24) gives (2 162 160
  // 000 + 12 000) / 24 000 = 90 090.
  return value / per * times + (value % per * times + per / 2) / per;
}

}  // namespace

FrameRate frame_rate_for(std::uint8_t composition_rate, std::uint16_t video_height) {
  // SD heights win over whatever the byte holds.
  if (video_height == 576) return kRates[2];
  if (video_height == 480) return kRates[3];
  for (const FrameRate& rate : kRates) {
    // Only the high nibble is compared, so 0x22 still picks 24 Hz.
    if (rate.code == (composition_rate & 0xF0)) return rate;
  }
  return kRates[0];
}

std::optional<FrameRate> frame_rate_named(std::string_view name) {
  for (const FrameRate& rate : kRates) {
    if (rate.name == name) return rate;
  }
  return std::nullopt;
}

std::uint64_t ticks_to_frame(std::uint64_t ticks, const FrameRate& rate) {
  return scale_rounded(ticks, rate.numerator, kTicksPerSecond * rate.denominator);
}

std::uint64_t frame_to_ticks(std::uint64_t frame, const FrameRate& rate) {
  return scale_rounded(frame, kTicksPerSecond * rate.denominator, rate.numerator);
}

std::string format_timecode(std::uint64_t frame, const FrameRate& rate) {
  const std::uint64_t seconds = frame / rate.nominal;
  return two_digits(seconds / 3600) + ":" + two_digits(seconds / 60 % 60) + ":" +
         two_digits(seconds % 60) + ":" + two_digits(frame % rate.nominal);
}

std::optional<std::uint64_t> parse_timecode(std::string_view text, const FrameRate& rate) {
  std::size_t at = 0;
  std::array<std::uint64_t, 4> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != ':') return std::nullopt;
      ++at;
    }
    const auto value = digits(text, at, i == 0);
    if (!value) return std::nullopt;
    fields[i] = *value;
  }
  if (at != text.size()) return std::nullopt;
  const auto [hours, minutes, seconds, frames] = fields;
  if (minutes >= 60 || seconds >= 60 || frames >= rate.nominal) return std::nullopt;
  // Hours are at most nine digits, so the product stays far inside 64 bits.
  return ((hours * 60 + minutes) * 60 + seconds) * rate.nominal + frames;
}

}  // namespace capsift::cli
