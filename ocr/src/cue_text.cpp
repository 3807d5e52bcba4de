#include "capsift/cue_text.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "capsift/ticks.hpp"

namespace capsift::ocr {

CueFormat cue_format_for(std::string_view file_name) {
  if (file_name.size() < 4) return CueFormat::Srt;
  std::string ext(file_name.substr(file_name.size() - 4));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".vtt" ? CueFormat::WebVtt : CueFormat::Srt;
}

std::string_view cue_file_header(CueFormat format) {
  return format == CueFormat::WebVtt ? "WEBVTT\n\n" : "";
}

std::string cue_timestamp(double ms, CueFormat format) {
  const std::uint64_t total = saturating_u64(std::round(ms));
  char text[48];
  std::snprintf(text, sizeof text, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 "%c%03" PRIu64,
                total / 3'600'000, total / 60'000 % 60, total / 1000 % 60,
                format == CueFormat::Srt ? ',' : '.', total % 1000);
  return text;
}

void append_cue(CueFormat format, std::size_t number, const Cue& cue, std::string& out) {
  if (format == CueFormat::Srt) out += std::to_string(number) + "\n";
  out += cue_timestamp(cue.start_ms, format) + " --> " + cue_timestamp(cue.end_ms, format) + "\n";
  // One blank line ends a cue in both formats, so the text must hold none.
  std::string_view text = cue.text;
  bool line_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      if (!line_start) out += '\n';
      line_start = true;
      continue;
    }
    line_start = false;
    if (format == CueFormat::WebVtt && c == '&') {
      out += "&amp;";
    } else if (format == CueFormat::WebVtt && c == '<') {
      out += "&lt;";
    } else if (format == CueFormat::WebVtt && c == '>') {
      out += "&gt;";  // also keeps "-->" out of the text
    } else {
      out += c;
    }
  }
  if (!line_start) out += '\n';
  out += '\n';
}

}  // namespace capsift::ocr
