// Cues as subtitle text files: SubRip (.srt) and WebVTT (.vtt), and as
// JSON (.json) with everything a cue holds.
//
//   SubRip:  1                                WebVTT:  WEBVTT
//            00:01:02,345 --> 00:01:04,000             (blank line)
//            text lines                                00:01:02.345 --> 00:01:04.000
//            (blank line)                              text lines
//                                                      (blank line)
//
// Times are rounded to the nearest millisecond. Lines are separated by
// "\n". A cue's text never holds a blank line (that would end the cue
// early), and WebVTT's "-->" and markup characters are escaped there.
//
// A cue with lines (Cue::lines) is written with what they say beyond the
// text:
//   italics  <i>...</i> around each italic span, in both formats;
//   top      SRT: {\an8} before the text; WebVTT: "line:P%" after the
//            times, P the cue's top in percent of the frame's height;
//   colour   (asked for) a line whose fill is not plain: SRT
//            <font color="#rrggbb">...</font> around it, WebVTT
//            <c.crrggbb>...</c>, the class styled by vtt_colour_styles()
//            in the file's STYLE block.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "capsift/export.hpp"
#include "capsift/ocr.hpp"

namespace capsift::ocr {

enum class CueFormat : std::uint8_t { Srt, WebVtt, Json };

// JSON: one object, {"schema": kCueJsonSchema, "cues": [...]}, a cue per
// line:
//   {"start": 14.014, "end": 17.017,            seconds, to the millisecond
//    "text": "line\nline",                       as Cue::text
//    "position": {"placement": "top"|"bottom",
//                 "top": 5.2, "bottom": 12.5},   percent of the frame height
//    "italic": false,                            every line wholly italic
//    "confidence": 91,                           0 to 100, the least sure word
//    "lines": [{"text": "...", "spans": [{"text": "...", "italic": false}],
//               "colour": "#rrggbb", "plain": true, "confidence": 91}]}
inline constexpr std::string_view kCueJsonSchema = "capsift-cues/1";

// The markup a writer adds to the cues' text.
struct CueMarkup {
  bool italics = true;   // <i> tags
  bool colours = false;  // the colours of lines that are not plain
};

// The format a file name asks for: WebVTT for ".vtt", JSON for ".json" (any
// case), else SRT.
CAPSIFT_API CueFormat cue_format_for(std::string_view file_name);

// What a file of `format` starts with: nothing for SRT, "WEBVTT\n\n",
// JSON's opening up to its list of cues.
CAPSIFT_API std::string_view cue_file_header(CueFormat format);
// What it ends with: JSON's closing, nothing for the others.
CAPSIFT_API std::string_view cue_file_footer(CueFormat format);

// "HH:MM:SS,mmm" (SRT) or "HH:MM:SS.mmm" (WebVTT); hours grow past 99.
CAPSIFT_API std::string cue_timestamp(double ms, CueFormat format);

// Appends cue number `number` (from 1; SRT writes it, JSON puts a comma
// before every cue but the first) to `out`. JSON ignores `markup`.
CAPSIFT_API void append_cue(CueFormat format, std::size_t number, const Cue& cue, std::string& out,
                            const CueMarkup& markup = {});

// The colours append_cue gives a class of their own in WebVTT when asked
// for colours: the fills of `cue`'s lines that are not plain, added to
// `colours`.
CAPSIFT_API void add_cue_colours(const Cue& cue, std::set<Rgb>& colours);

// WebVTT's STYLE block for `colours` ("::cue(.crrggbb) { color: #rrggbb; }"
// each), written after the header and before the first cue; nothing when
// there are none.
CAPSIFT_API std::string vtt_colour_styles(const std::set<Rgb>& colours);

}  // namespace capsift::ocr
