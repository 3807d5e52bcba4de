// Cues as subtitle text files: SubRip (.srt) and WebVTT (.vtt).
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
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "capsift/export.hpp"
#include "capsift/ocr.hpp"

namespace capsift::ocr {

enum class CueFormat : std::uint8_t { Srt, WebVtt };

// The format a file name asks for: WebVTT for ".vtt" (any case), else SRT.
CAPSIFT_API CueFormat cue_format_for(std::string_view file_name);

// What a file of `format` starts with: nothing for SRT, "WEBVTT\n\n".
CAPSIFT_API std::string_view cue_file_header(CueFormat format);

// "HH:MM:SS,mmm" (SRT) or "HH:MM:SS.mmm" (WebVTT); hours grow past 99.
CAPSIFT_API std::string cue_timestamp(double ms, CueFormat format);

// Appends cue number `number` (from 1; SRT writes it) to `out`.
CAPSIFT_API void append_cue(CueFormat format, std::size_t number, const Cue& cue, std::string& out);

}  // namespace capsift::ocr
