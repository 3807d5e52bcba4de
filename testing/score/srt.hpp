// SubRip (.srt) cues, written as the known text of a generated stream and
// read back from whatever an OCR run wrote:
//
//   1
//   00:00:10,010 --> 00:00:12,513
//   First line
//   Second line
//   (blank line)
//
// The reader accepts a byte-order mark, CRLF line ends, a missing index line
// and a missing blank line at the end; it returns nothing (with the line
// number in `error`) when a time line cannot be read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capsift::score {

struct SrtCue {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;  // lines joined by '\n'

  friend bool operator==(const SrtCue&, const SrtCue&) = default;
};

// A 90 kHz PTS as milliseconds, rounded to the nearest (halves up).
inline std::int64_t pts_to_ms(std::uint64_t pts) {
  return static_cast<std::int64_t>((pts + 45) / 90);
}

inline std::string srt_time(std::int64_t ms) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld,%03lld",
                static_cast<long long>(ms / 3'600'000), static_cast<long long>(ms / 60'000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return buffer;
}

inline std::string write_srt(const std::vector<SrtCue>& cues) {
  std::string out;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    out += std::to_string(i + 1) + "\n" + srt_time(cues[i].start_ms) + " --> " +
           srt_time(cues[i].end_ms) + "\n" + cues[i].text + "\n\n";
  }
  return out;
}

// `text` without the markup capsift ocr may add: SubRip's position tags
// ("{\an8}"), and <i>, <font ...> and WebVTT's <c....> with their closing
// tags. Any other '<' is text.
inline std::string without_markup(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    std::size_t close = std::string_view::npos;
    if (rest.starts_with("{\\")) {
      close = rest.find('}');
    } else if (rest.starts_with("<i>") || rest.starts_with("</i>") || rest.starts_with("<font ") ||
               rest.starts_with("</font>") || rest.starts_with("<c.") || rest.starts_with("</c>")) {
      close = rest.find('>');
    }
    if (close == std::string_view::npos) {
      out += text[i];
    } else {
      i += close;
    }
  }
  return out;
}

namespace detail {

// "HH:MM:SS,mmm" (a '.' for the comma is accepted too) at the start of `s`.
inline std::optional<std::int64_t> read_time(std::string_view s) {
  unsigned h = 0, m = 0, sec = 0, ms = 0;
  char sep = 0;
  int used = 0;
  const std::string copy(s);
  if (std::sscanf(copy.c_str(), "%u:%u:%u%c%3u%n", &h, &m, &sec, &sep, &ms, &used) != 5 ||
      (sep != ',' && sep != '.') || m > 59 || sec > 59) {
    return std::nullopt;
  }
  return ((std::int64_t{h} * 60 + m) * 60 + sec) * 1000 + ms;
}

}  // namespace detail

inline std::optional<std::vector<SrtCue>> read_srt(std::string_view text,
                                                   std::size_t* error_line = nullptr) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  std::vector<SrtCue> cues;
  std::size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].empty()) {
      ++i;
      continue;
    }
    if (lines[i].find("-->") == std::string_view::npos) ++i;  // the index line
    const std::size_t arrow = i < lines.size() ? lines[i].find("-->") : std::string_view::npos;
    const auto start = arrow == std::string_view::npos ? std::nullopt : detail::read_time(lines[i]);
    const std::size_t after =
        start ? lines[i].find_first_not_of(' ', arrow + 3) : std::string_view::npos;
    const auto end =
        after == std::string_view::npos ? std::nullopt : detail::read_time(lines[i].substr(after));
    if (!start || !end) {
      if (error_line) *error_line = i + 1;
      return std::nullopt;
    }
    SrtCue cue{*start, *end, {}};
    for (++i; i < lines.size() && !lines[i].empty(); ++i) {
      if (!cue.text.empty()) cue.text += '\n';
      cue.text += lines[i];
    }
    cues.push_back(std::move(cue));
  }
  return cues;
}

}  // namespace capsift::score
