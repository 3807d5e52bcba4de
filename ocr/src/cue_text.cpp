/*
 * Writes recognised cues as SRT, WebVTT or JSON text, picking the format from an output file's
 * extension. A caller writes cue_file_header, then append_cue for each cue with a number counting
 * from 1, then cue_file_footer. In JSON the number also decides whether a separating comma comes
 * first. For WebVTT colours, add_cue_colours gathers each non-plain line's colour across cues, and
 * vtt_colour_styles turns that set into a STYLE block. That block defines the `c` classes that
 * append_line's tags name.
 */
#include "capsift/cue_text.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "capsift/ticks.hpp"

namespace capsift::ocr {

namespace {

// "rrggbb", lower case.
std::string hex(const Rgb& c) {
  // Six hex digits and the terminator fit in eight bytes when each channel is at most 255.
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// `text` with WebVTT's markup characters escaped; SRT takes it as it is.
void append_text(CueFormat format, std::string_view text, std::string& out) {
  for (const char c : text) {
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
}

// One line of a cue with lines, its markup around it.
void append_line(CueFormat format, const CueLine& line, const CueMarkup& markup, std::string& out) {
  // Plain lines never get a colour tag, and markup.colours being off drops colour tags from every
  // line.
  const bool coloured = markup.colours && !line.plain;
  if (coloured) {
    // SRT takes a font tag; WebVTT takes a class named after the colour, which vtt_colour_styles
    // must define for the colour to show.
    out += format == CueFormat::Srt ? "<font color=\"#" + hex(line.colour) + "\">"
                                    : "<c.c" + hex(line.colour) + ">";
  }
  for (const CueSpan& span : line.spans) {
    // Italics are tagged span by span, so a line with two italic spans separated by a plain one
    // gets two <i> pairs.
    const bool italic = markup.italics && span.italic;
    if (italic) out += "<i>";
    append_text(format, span.text, out);
    if (italic) out += "</i>";
  }
  if (coloured) out += format == CueFormat::Srt ? "</font>" : "</c>";
}

// `text` as a JSON string, quotes and all.
void append_json_string(std::string_view text, std::string& out) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

// A number with `decimals` places, as JSON writes it.
std::string json_number(double value, int decimals) {
  char text[48];
  // JSON has no NaN or infinity, so those are written as zero; 1.5 with three decimals gives
  // "1.500".
  std::snprintf(text, sizeof text, "%.*f", decimals, std::isfinite(value) ? value : 0.0);
  return text;
}

void append_json(std::size_t number, const Cue& cue, std::string& out) {
  // Cues after the first are preceded by a comma; the header already ends the line before the
  // first.
  if (number > 1) out += ",\n";
  // Milliseconds are rounded before conversion: 1234.6 ms becomes 1235 and then "1.235".
  out += "{\"start\": " + json_number(std::round(cue.start_ms) / 1000.0, 3) +
         ", \"end\": " + json_number(std::round(cue.end_ms) / 1000.0, 3) + ", \"text\": ";
  append_json_string(cue.text, out);
  out += std::string(", \"position\": {\"placement\": \"") +
         (cue.placement == CuePlacement::Top ? "top" : "bottom") +
         "\", \"top\": " + json_number(cue.top_percent, 1) +
         ", \"bottom\": " + json_number(cue.bottom_percent, 1) + "}";
  // A cue is italic only if it has lines and every span of every line is italic; a cue without
  // lines is never italic.
  bool italic = !cue.lines.empty();
  for (const CueLine& line : cue.lines) {
    for (const CueSpan& span : line.spans) italic = italic && span.italic;
  }
  out += std::string(", \"italic\": ") + (italic ? "true" : "false");
  out += ", \"confidence\": " + json_number(std::round(cue.confidence), 0) + ", \"lines\": [";
  for (std::size_t i = 0; i < cue.lines.size(); ++i) {
    const CueLine& line = cue.lines[i];
    if (i > 0) out += ", ";
    out += "{\"text\": ";
    std::string text;
    for (const CueSpan& span : line.spans) text += span.text;
    append_json_string(text, out);
    out += ", \"spans\": [";
    for (std::size_t k = 0; k < line.spans.size(); ++k) {
      if (k > 0) out += ", ";
      out += "{\"text\": ";
      append_json_string(line.spans[k].text, out);
      out += std::string(", \"italic\": ") + (line.spans[k].italic ? "true" : "false") + "}";
    }
    out += "], \"colour\": \"#" + hex(line.colour) +
           "\", \"plain\": " + (line.plain ? "true" : "false") +
           ", \"confidence\": " + json_number(std::round(line.confidence), 0) + "}";
  }
  out += "]}";
}

bool has_text(const CueLine& line) {
  for (const CueSpan& span : line.spans) {
    if (!span.text.empty()) return true;
  }
  return false;
}

}  // namespace

CueFormat cue_format_for(std::string_view file_name) {
  const auto ends_with = [&](std::string_view ext) {
    if (file_name.size() < ext.size()) return false;
    const std::string_view end = file_name.substr(file_name.size() - ext.size());
    // Only the file name's letters are lowered, so the extensions given must be lower case;
    // "Subs.VTT" gives WebVtt.
    return std::ranges::equal(end, ext, [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
  };
  if (ends_with(".vtt")) return CueFormat::WebVtt;
  if (ends_with(".json")) return CueFormat::Json;
  // Any other name, including one without an extension, gets SRT.
  return CueFormat::Srt;
}

std::string_view cue_file_header(CueFormat format) {
  switch (format) {
    case CueFormat::Srt:
      break;
    case CueFormat::WebVtt:
      return "WEBVTT\n\n";
    case CueFormat::Json:
      // Opens the cue array that cue_file_footer closes.
      return "{\"schema\": \"capsift-cues/1\", \"cues\": [\n";
  }
  return "";
}

std::string_view cue_file_footer(CueFormat format) {
  return format == CueFormat::Json ? "\n]}\n" : "";
}

std::string cue_timestamp(double ms, CueFormat format) {
  // Rounded to whole milliseconds: 3723004.4 gives "01:02:03,004" in SRT and "01:02:03.004" in
  // WebVTT; hours take more digits past 99.
  const std::uint64_t total = saturating_u64(std::round(ms));
  char text[48];
  std::snprintf(text, sizeof text, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 "%c%03" PRIu64,
                total / 3'600'000, total / 60'000 % 60, total / 1000 % 60,
                format == CueFormat::Srt ? ',' : '.', total % 1000);
  return text;
}

void append_cue(CueFormat format, std::size_t number, const Cue& cue, std::string& out,
                const CueMarkup& markup) {
  if (format == CueFormat::Json) {
    append_json(number, cue, out);
    return;
  }
  // Top placement is honoured only for cues with lines; text-only cues stay at the default
  // position.
  const bool top = !cue.lines.empty() && cue.placement == CuePlacement::Top;
  if (format == CueFormat::Srt) out += std::to_string(number) + "\n";
  out += cue_timestamp(cue.start_ms, format) + " --> " + cue_timestamp(cue.end_ms, format);
  if (top && format == CueFormat::WebVtt) {
    // The top edge is clamped to 0..100 and rounded, so 12.6 gives " line:13%".
    out += " line:" + std::to_string(std::lround(std::clamp(cue.top_percent, 0.0, 100.0))) + "%";
  }
  out += '\n';
  // SRT has no position setting, so the override tag that anchors the cue at top centre goes
  // before the text.
  if (top && format == CueFormat::Srt) out += "{\\an8}";
  if (!cue.lines.empty()) {
    for (const CueLine& line : cue.lines) {
      // One blank line ends a cue in both formats, so none is written.
      if (!has_text(line)) continue;
      append_line(format, line, markup, out);
      out += '\n';
    }
    out += '\n';
    return;
  }
  // A cue without lines is written from its text with empty lines dropped, because a blank line
  // would end the cue early: "a\n\nb" gives "a\nb\n\n".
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
    // Each character goes through append_text so WebVTT escaping still applies.
    append_text(format, text.substr(i, 1), out);
  }
  if (!line_start) out += '\n';
  out += '\n';
}

void add_cue_colours(const Cue& cue, std::set<Rgb>& colours) {
  for (const CueLine& line : cue.lines) {
    // Plain lines are skipped here just as append_line skips their colour tag.
    if (!line.plain) colours.insert(line.colour);
  }
}

std::string vtt_colour_styles(const std::set<Rgb>& colours) {
  // Without colours no STYLE block is written.
  if (colours.empty()) return {};
  std::string out = "STYLE\n";
  for (const Rgb& c : colours) out += "::cue(.c" + hex(c) + ") { color: #" + hex(c) + "; }\n";
  return out + "\n";
}

}  // namespace capsift::ocr
