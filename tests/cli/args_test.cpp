/*
 * Tests for the command-line parsing helpers. They cover timestamp text to milliseconds, comma
 * lists of track ids, and the scanners for extract, stream, bench and encode options. Each scanner
 * returns an options struct or an error message ending in a newline. Repeated options keep their
 * last value, except -t, whose lists accumulate. Malformed input is checked for the exact message
 * each scanner gives.
 */
#include "commands/args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace capsift::cli {
namespace {

TEST(ParseTimestamp, AcceptedForms) {
  struct Case {
    const char* text;
    double ms;
  };
  const Case cases[] = {
      {"90", 90'000},
      {"1:30", 90'000},
      {"01:02:03.5", 3'723'500},
      {"1e2", 100'000},
      {"1:30.5", 90'500},
      {"0.25", 250},
      {"1:75", 135'000},
      {"-5", -5'000},
      {"+2", 2'000},
      {"5.", 5'000},
      {".5", 500},
      {"1E+1", 10'000},
      {"0:0:0", 0},
      {"2:0:0", 7'200'000},
      {"1:-30", 30'000},
      {"-1:00:00", -3'600'000},
      {"-0:00:02", -2'000},
      {"-1:30", -90'000},
      {"-0:30.5", -30'500},
  };
  for (const auto& c : cases) {
    const auto ms = parse_timestamp(c.text);
    ASSERT_TRUE(ms.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(*ms, c.ms) << c.text;
  }
}

// Infinity and NaN words are accepted in these spellings, and an exponent beyond double's range,
// 1e400, gives infinity rather than failing.
TEST(ParseTimestamp, SpecialWords) {
  EXPECT_EQ(parse_timestamp("inf"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_timestamp("-Infinity"), -std::numeric_limits<double>::infinity());
  ASSERT_TRUE(parse_timestamp("NaN"));
  EXPECT_TRUE(std::isnan(*parse_timestamp("NaN")));
  EXPECT_EQ(parse_timestamp("1e400"), std::numeric_limits<double>::infinity());
}

// Rejected: surrounding spaces, more than three fields, empty fields, a bare dot or exponent, hex,
// doubled signs, comma decimals, unit suffixes and any non-numeric field.
TEST(ParseTimestamp, RejectedForms) {
  for (const char* text : {"", "1:2:3:4", " 5", "5 ", "abc", "1::2", ":5", "5:", ".", "1e", "1e+",
                           "0x10", "nan(1)", "in", "1,5", "--5", "+-5", "5s", "1:2:x"}) {
    EXPECT_FALSE(parse_timestamp(text).has_value()) << '"' << text << '"';
  }
}

// Items are trimmed of whitespace, including the no-break and ideographic spaces. They may have a
// plus sign or leading zeros and go up to 4294967295, the largest 32-bit value. Duplicates are
// kept in order.
TEST(ParseTrackIds, AcceptedLists) {
  using Ids = std::vector<std::uint32_t>;
  struct Case {
    const char* text;
    Ids ids;
  };
  const Case cases[] = {
      {" 3 , 4", {3, 4}},
      {"+7", {7}},
      {"4294967295", {4294967295u}},
      {"5,5,1", {5, 5, 1}},
      {"\t8\n", {8}},
      {"\xC2\xA0"
       "9\xE3\x80\x80",
       {9}},  // no-break space and ideographic space
      {"007", {7}},
  };
  for (const auto& c : cases) {
    const auto ids = try_parse_track_ids(c.text);
    ASSERT_TRUE(ids.has_value()) << c.text;
    EXPECT_EQ(*ids, c.ids) << c.text;
  }
}

// The error is the first bad item after trimming: empty for "3,,4", a trailing comma, or input
// made only of a no-break space. Values past 32 bits fail as whole items.
TEST(ParseTrackIds, RejectedItemIsReportedTrimmed) {
  struct Case {
    const char* text;
    const char* item;
  };
  const Case cases[] = {
      {"3,,4", ""},
      {"3,", ""},
      {"", ""},
      {"-1", "-1"},
      {"4294967296", "4294967296"},
      {"x", "x"},
      {" 1 x ", "1 x"},
      {"+", "+"},
      {"2, +-3 ", "+-3"},
      {"99999999999999999999", "99999999999999999999"},
      {"\xC2\xA0", ""},
  };
  for (const auto& c : cases) {
    const auto ids = try_parse_track_ids(c.text);
    ASSERT_FALSE(ids.has_value()) << c.text;
    EXPECT_EQ(ids.error(), c.item) << c.text;
  }
}

// Copies the words into the strings the scanners take.
std::vector<std::string> argv(std::initializer_list<const char*> words) {
  return {words.begin(), words.end()};
}

// -t lists add up over repeats (3, then 4 and 5), while -o, --start and --end keep their last
// value, so start is "2" rather than "1:00".
TEST(ScanExtractOptions, CollectsValuesInOrder) {
  const auto a = argv({"capsift", "extract", "in.mkv", "-t", "3", "-o", "a.sup", "--track", "4,5",
                       "--output", "b.sup", "--start", "1:00", "--end", "90", "--start", "2"});
  const auto opts = scan_extract_options(a);
  ASSERT_TRUE(opts.has_value());
  EXPECT_EQ(opts->output, "b.sup");
  EXPECT_EQ(opts->track_ids, (std::vector<std::uint32_t>{3, 4, 5}));
  EXPECT_EQ(opts->start_ms, 2000.0);
  EXPECT_EQ(opts->end_ms, 90'000.0);
}

// The word after -o is taken as its value even when it starts with a dash, so no -t is seen and no
// time range is set.
TEST(ScanExtractOptions, ValueMayLookLikeAnOption) {
  const auto opts = scan_extract_options(argv({"capsift", "extract", "in.mkv", "-o", "-t"}));
  ASSERT_TRUE(opts.has_value());
  EXPECT_EQ(opts->output, "-t");
  EXPECT_TRUE(opts->track_ids.empty());
  EXPECT_FALSE(opts->has_time_range());
}

// Each case runs the scanner of the command at args[1] and expects that exact message. The cases
// show the following. "-t x -o" reports the track id before the missing -o value. A second file
// name is an unknown option. --raw-payloads is accepted only by stream. Storage and strategy words
// are case-sensitive.
TEST(ScanOptions, Errors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {argv({"c", "extract", "in"}), "Missing -o <output.sup>\n"},
      {argv({"c", "extract", "in", "-t", "1"}), "Missing -o <output.sup>\n"},
      {argv({"c", "extract", "in", "--output"}), "Missing value for -o\n"},
      {argv({"c", "extract", "in", "-o", "o", "-t"}), "Missing value for -t\n"},
      {argv({"c", "extract", "in", "-o", "o", "--end"}), "Missing value for --end\n"},
      {argv({"c", "extract", "in", "-o", "o", "--start", "abc"}),
       "Invalid timestamp for --start: abc\n"},
      {argv({"c", "extract", "in", "-o", "o", "--end", "1:2:3:4"}),
       "Invalid timestamp for --end: 1:2:3:4\n"},
      {argv({"c", "extract", "in", "-t", "x", "-o"}), "Invalid track ID: x\n"},
      {argv({"c", "extract", "in", "second.mkv", "-o", "o"}), "Unknown option: second.mkv\n"},
      {argv({"c", "extract", "in", "--raw-payloads"}), "Unknown option: --raw-payloads\n"},
      {argv({"c", "stream", "in", "--with-header", "-o", "x"}), "Unknown option: -o\n"},
      {argv({"c", "stream", "in", "--start"}), "Missing value for --start\n"},
      {argv({"c", "bench", "in", "--strategy", "fast"}),
       "Unknown strategy: fast (use auto, sequential)\n"},
      {argv({"c", "bench", "in", "-s"}), "Missing value for --strategy\n"},
      {argv({"c", "bench", "in", "-t", "1"}), "Unknown option: -t\n"},
      {argv({"c", "extract", "in", "-o", "o", "--storage"}), "Missing value for --storage\n"},
      {argv({"c", "stream", "in", "--storage", "nfs"}),
       "Unknown storage: nfs (use auto, local, remote)\n"},
      {argv({"c", "bench", "in", "--storage", "Remote"}),
       "Unknown storage: Remote (use auto, local, remote)\n"},
  };
  for (const auto& c : cases) {
    // Brings the three scanners' different result types to one form: success, or the error text.
    std::expected<bool, std::string> got = std::unexpected(std::string("no error"));
    if (c.args[1] == "extract") {
      const auto r = scan_extract_options(c.args);
      got = r ? std::expected<bool, std::string>(true) : std::unexpected(r.error());
    } else if (c.args[1] == "stream") {
      const auto r = scan_stream_options(c.args);
      got = r ? std::expected<bool, std::string>(true) : std::unexpected(r.error());
    } else {
      const auto r = scan_bench_options(c.args);
      got = r ? std::expected<bool, std::string>(true) : std::unexpected(r.error());
    }
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error(), c.message);
  }
}

// --storage reaches the library's options of every reading command.
TEST(ScanOptions, Storage) {
  const auto extract = scan_extract_options(
      argv({"c", "extract", "in", "-o", "o", "--storage", "local", "--storage", "remote"}));
  ASSERT_TRUE(extract);
  EXPECT_EQ(library_options(*extract).storage, Storage::Remote);
  const auto stream = scan_stream_options(argv({"c", "stream", "in", "--storage", "local"}));
  ASSERT_TRUE(stream);
  EXPECT_EQ(library_options(*stream).storage, Storage::Local);
  const auto bench = scan_bench_options(argv({"c", "bench", "in", "--storage", "remote"}));
  ASSERT_TRUE(bench);
  EXPECT_EQ(bench->storage, Storage::Remote);
  const auto unset = scan_stream_options(argv({"c", "stream", "in"}));
  EXPECT_EQ(library_options(*unset).storage, Storage::Auto);
}

// --raw-payloads and --with-header take no value; --end 5 is 5000 ms, and no --start leaves
// start_ms empty.
TEST(ScanStreamOptions, FlagsAndRange) {
  const auto opts = scan_stream_options(
      argv({"c", "stream", "in", "--raw-payloads", "-t", "2", "--with-header", "--end", "5"}));
  ASSERT_TRUE(opts.has_value());
  EXPECT_TRUE(opts->raw_payloads);
  EXPECT_TRUE(opts->with_header);
  EXPECT_EQ(opts->track_ids, std::vector<std::uint32_t>{2});
  EXPECT_FALSE(opts->start_ms.has_value());
  EXPECT_EQ(opts->end_ms, 5000.0);
}

// The later --strategy replaces the earlier, and the strategy is kept as text.
TEST(ScanBenchOptions, LaterStrategyWins) {
  const auto opts =
      scan_bench_options(argv({"c", "bench", "f", "-s", "sequential", "--strategy", "auto"}));
  ASSERT_TRUE(opts.has_value());
  EXPECT_EQ(opts->strategy, "auto");
}

// The encode scanner is given only the option words; -o and --output set the same field, and the
// last one is kept.
TEST(ScanEncodeOptions, OutputAndErrors) {
  const auto opts = scan_encode_options(argv({"-o", "a.sup", "--output", "b.sup"}));
  ASSERT_TRUE(opts.has_value());
  EXPECT_EQ(opts->output, "b.sup");
  EXPECT_EQ(scan_encode_options(argv({"-o"})).error(), "Missing value for -o\n");
  EXPECT_EQ(scan_encode_options(argv({"x"})).error(), "Unknown option: x\n");
}

}  // namespace
}  // namespace capsift::cli
