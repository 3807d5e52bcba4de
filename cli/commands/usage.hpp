// The help text and the usage line of each command.
#pragma once

#include <string_view>

namespace capsift::cli {

inline constexpr std::string_view kTracksUsage = "Usage: capsift tracks <file>\n";
inline constexpr std::string_view kExtractUsage =
    "Usage: capsift extract <file> -o <out> [-t <id>] [--start TIME] [--end TIME]\n";
inline constexpr std::string_view kStreamUsage =
    "Usage: capsift stream <file> [-t <id>] [--start TIME] [--end TIME] [--raw-payloads] "
    "[--with-header]\n";
inline constexpr std::string_view kCheckUsage = "Usage: capsift check <file> [-t <id>] [--json]\n";
inline constexpr std::string_view kBenchUsage =
    "Usage: capsift bench <file> [--strategy auto|sequential]\n";
inline constexpr std::string_view kEncodeUsage =
    "Usage: capsift encode -o <output.sup>\n"
    "  Reads NDJSON from stdin (same format as 'capsift stream' output)\n";
inline constexpr std::string_view kExportUsage =
    "Usage: capsift export <file> -o <dir> [-t <id>] [--start TIME] [--end TIME] "
    "[--forced-only]\n";
inline constexpr std::string_view kOcrUsage =
    "Usage: capsift ocr <file> -o <out.srt|out.vtt|-> [-t <id>] [--lang CODE] [--forced-only] "
    "[--start TIME] [--end TIME] [-j N]\n";
inline constexpr std::string_view kStdoutNeedsOneTrack =
    "Cannot write several tracks to standard output (-o -): choose one with -t\n";
inline constexpr std::string_view kRetimeUsage =
    "Usage: capsift retime <file> -o <out> [-t <id>] [--shift TIME] [--fps FROM:TO] "
    "[--sync A=A2,B=B2]\n";
inline constexpr std::string_view kEditUsage =
    "Usage: capsift edit <file> -o <out> [-t <id>] [--crop TOP,BOTTOM] [--crop-to WxH] "
    "[--move-y N] [--forced set|clear [--from TIME] [--to TIME]]\n";
inline constexpr std::string_view kImportUsage =
    "Usage: capsift import <index.xml> -o <output.sup>\n";

// Writes the help text to standard error: the usage of the commands that
// read and write .sup files, then one line per further command or option.
void print_usage();

}  // namespace capsift::cli
