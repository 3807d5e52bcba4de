// The tool's argument handling, run as a user would: exact standard error,
// empty standard output and the exit status.
#include <gtest/gtest.h>

#include "support/run.hpp"

namespace capsift::test {
namespace {

// The full help text, expected on standard error. It is the whole of it for help requests and
// follows the "Unknown command" line.
const std::string kHelp =
    "capsift - Fast PGS subtitle extraction and encoding\n"
    "\n"
    "Usage:\n"
    "  capsift tracks <file>                      List PGS tracks\n"
    "  capsift extract <file> -o <output.sup>     Extract all PGS tracks\n"
    "  capsift extract <file> -t <id> -o <out>    Extract specific track\n"
    "  capsift stream <file> [-t <id>] [--raw-payloads]  Stream PGS data as NDJSON\n"
    "  capsift encode -o <output.sup>             Encode NDJSON from stdin to .sup\n"
    "  capsift bench <file>                       Benchmark I/O efficiency\n"
    "  capsift help                               Show this help\n"
    "\n"
    "Time range options (extract and stream commands):\n"
    "  --start TIME    Start extracting from this time (HH:MM:SS, MM:SS, or seconds)\n"
    "  --end TIME      Stop extracting after this time\n"
    "\n"
    "When extracting all tracks, output files are named <stem>_track<id>.sup\n"
    "\n"
    "More commands and options:\n"
    "  capsift version                            Show the version (also --version)\n"
    "  capsift tracks <file>... [--json]          List the tracks of several files, or as JSON\n"
    "  capsift extract <file>... -o <dir>/        Extract several files into a folder\n"
    "  -o TEMPLATE           Output names from {stem} {id} {lang} {forced} {default} {name}\n"
    "  --media-server-names  Name outputs <stem>.<lang>[.forced].sup, beside the input or in -o\n"
    "  -j N                  Extract up to N files at once (default 1)\n"
    "  --progress, --quiet   Show or hide the progress line (shown on a terminal by default)\n"
    "  tracks --count        Count each track's display sets, forced ones, first and last time\n"
    "  --forced-only         Extract or stream only what shows forced subtitles\n"
    "  capsift export <file> -o <dir> [-t <id>]   Write PNG images and a BDN XML index\n"
    "  capsift import <index.xml> -o <out.sup>    Make a .sup file from a BDN XML index\n"
    "  capsift check <file> [-t <id>] [--json]    Report what is wrong in the PGS streams\n"
    "  capsift ocr <file> -o <out.srt|out.vtt>    Read the subtitles' text into SRT or WebVTT\n"
    "  --lang CODE           ocr: Tesseract's language (eng, deu, eng+fra); default: the track's\n"
    "  <file> may be a Blu-ray playlist (.mpls) or disc folder: its main title, on its timeline\n"
    "  --playlist N          Read playlist N of a disc folder instead of the main title\n"
    "  tracks --playlists    List a disc folder's playlists: duration, clips, PG languages\n"
    "  --storage WHERE       Read as from a local disk or a network share: auto, local, remote\n"
    "  capsift ocr <file>... -o <dir>/            Read several files' text into a folder\n"
    "  capsift export <file>... -o <dir>          Export several files into one folder\n"
    "  check, export, import, ocr take their options before or after the file names\n"
    "  --no-sync             Report outputs written without waiting for the disk to hold them\n"
    "  capsift retime <file> -o <out.sup>         Re-time without loss: --shift, --fps, --sync\n"
    "  capsift edit <file> -o <out.sup>           Crop, move or flag without loss: --crop,\n"
    "                                             --crop-to, --move-y, --forced (both take all)\n"
    "  --shift TIME          retime: move every time, e.g. -1.5 or 0:00:02.250\n"
    "  --fps FROM:TO         retime: scale times by FROM/TO (23.976 24 25 29.97 50 59.94)\n"
    "  --sync A=A2,B=B2      retime: the linear map taking time A to A2 and B to B2\n"
    "  --crop TOP,BOTTOM     edit: take lines off the picture; --crop-to WxH crops centred\n"
    "  --move-y N            edit: move every subtitle N lines down (negative: up)\n"
    "  --forced set|clear    edit: set or clear forced flags, --from TIME --to TIME to limit\n";

// The arguments after the program name, the exact standard error expected and the exit status.
struct Case {
  std::vector<std::string> args;
  std::string err;
  int status;
};

// Commands match case-sensitively, so "Help" and "TRACKS" are unknown. A bare command prints its
// own usage line. Asking for help exits 0 even with extra words after it, while no command at all
// exits 1. Every error exits 1 and leaves standard output empty.
TEST(CliArguments, MessagesAndStatuses) {
  // A negative time parses, but --start and --end refuse it with the reason added. A track id's
  // message shows the item trimmed (" -1 " becomes "-1"). A missing file gives the I/O error
  // without echoing the name, even a name that is not UTF-8.
  const Case cases[] = {
      {{}, kHelp, 1},
      {{"help"}, kHelp, 0},
      {{"-h"}, kHelp, 0},
      {{"--help", "extra"}, kHelp, 0},
      {{"Help"}, "Unknown command: Help\n" + kHelp, 1},
      {{"TRACKS", "f.sup"}, "Unknown command: TRACKS\n" + kHelp, 1},
      {{"tracks"}, "Usage: capsift tracks <file>\n", 1},
      {{"extract"},
       "Usage: capsift extract <file> -o <out> [-t <id>] [--start TIME] [--end TIME]\n",
       1},
      {{"stream"},
       "Usage: capsift stream <file> [-t <id>] [--start TIME] [--end TIME] [--raw-payloads] "
       "[--with-header]\n",
       1},
      {{"bench"}, "Usage: capsift bench <file> [--strategy auto|sequential]\n", 1},
      {{"encode"},
       "Usage: capsift encode -o <output.sup>\n"
       "  Reads NDJSON from stdin (same format as 'capsift stream' output)\n",
       1},
      {{"extract", "in.mkv"}, "Missing -o <output.sup>\n", 1},
      {{"extract", "in.mkv", "-o"}, "Missing value for -o\n", 1},
      {{"extract", "in.mkv", "--output"}, "Missing value for -o\n", 1},
      {{"extract", "in.mkv", "-o", "a.sup", "extra"}, "Unknown option: extra\n", 1},
      {{"extract", "in.mkv", "-o", "o.sup", "-t", "3,,4"}, "Invalid track ID: \n", 1},
      {{"extract", "in.mkv", "-o", "o.sup", "-t", " -1 "}, "Invalid track ID: -1\n", 1},
      {{"extract", "in.mkv", "-o", "o.sup", "--start", "1:2:3:4"},
       "Invalid timestamp for --start: 1:2:3:4\n",
       1},
      {{"extract", "in.mkv", "-o", "o.sup", "--start", "abc"},
       "Invalid timestamp for --start: abc\n",
       1},
      {{"extract", "in.mkv", "-o", "o.sup", "--start", "-0:00:02"},
       "Invalid timestamp for --start: -0:00:02 (a time on the stream cannot be negative)\n",
       1},
      {{"stream", "in.sup", "--end", "-5"},
       "Invalid timestamp for --end: -5 (a time on the stream cannot be negative)\n",
       1},
      {{"bench", "f.mkv", "--strategy", "Sequential"},
       "Unknown strategy: Sequential (use auto, sequential)\n",
       1},
      {{"bench", "f.mkv", "--strategy", "fast"},
       "Unknown strategy: fast (use auto, sequential)\n",
       1},
      {{"stream", "in.sup", "--with-header", "--frobnicate"}, "Unknown option: --frobnicate\n", 1},
      {{"encode", "-o", "x.sup", "y"}, "Unknown option: y\n", 1},
      {{"check"}, "Usage: capsift check <file> [-t <id>] [--json]\n", 1},
      {{"check", "in.sup", "--strict"}, "Unknown option: --strict\n", 1},
      {{"check", "in.sup", "-t"}, "Missing value for -t\n", 1},
      {{"check", "in.sup", "-t", "x"}, "Invalid track ID: x\n", 1},
      {{"check", "in.sup", "--json", "\xe9"}, "Invalid argument 4: not valid UTF-8\n", 1},
      {{"check", "missing.sup"}, "Error: I/O error: No such file or directory (os error 2)\n", 1},
      // File names are bytes; everything else must be text.
      {{"\xff"}, "Invalid argument 1: not valid UTF-8\n", 1},
      {{"extract", "in\xff.sup", "-o", "o\xff.sup", "-t", "\xc3("},
       "Invalid argument 6: not valid UTF-8\n",
       1},
      {{"extract", "in.sup", "-o", "o.sup", "--start", "1\xe9"},
       "Invalid argument 6: not valid UTF-8\n",
       1},
      {{"stream", "in.sup", "--end", "\xe9"}, "Invalid argument 4: not valid UTF-8\n", 1},
      {{"stream", "in\xff.sup", "--w\xe9"}, "Invalid argument 3: not valid UTF-8\n", 1},
      {{"bench", "in.sup", "-s", "auto\xff"}, "Invalid argument 4: not valid UTF-8\n", 1},
      {{"encode", "-o", "x\xff.sup", "\xff"}, "Invalid argument 4: not valid UTF-8\n", 1},
      {{"tracks", "missing\xe9.sup"},
       "Error: I/O error: No such file or directory (os error 2)\n",
       1},
  };
  // Argument numbers in the UTF-8 messages count from 1 after the program name. File names may
  // hold any bytes, but command words, options and option values must be UTF-8. So in the extract
  // case, arguments 2 and 4 pass while argument 6, the -t value, fails.
  for (const auto& c : cases) {
    const auto r = run_capsift(c.args);
    std::string shown;
    // The joined arguments label each expectation, so a failure names its case.
    for (const auto& a : c.args) shown += a + ' ';
    EXPECT_EQ(r.err, c.err) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.status, c.status) << shown;
  }
}

}  // namespace
}  // namespace capsift::test
