/*
 * Tests LineReader and is_valid_utf8. LineReader reads a descriptor in blocks of a chosen size and
 * hands out one line per next() call. next() yields an error, an empty optional at end of input,
 * or a line without its '\n'. Reading stops at the first line that is not valid UTF-8. Every case
 * runs at block sizes from 1 byte up, so lines and multi-byte characters split across reads must
 * come out the same.
 */
#include "ndjson/line_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_file.hpp"

namespace capsift::cli {
namespace {

// Every line of `text`, read in blocks of `block` bytes; "ERR:" and the
// error text in place of the line where reading fails.
std::vector<std::string> read_lines(const std::string& text, std::size_t block) {
  // The text goes into a temporary file so the reader works on a real descriptor.
  const test::TempFile file({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  const int fd = ::open(file.path().c_str(), O_RDONLY);
  LineReader reader(fd, block);
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.next();
    if (!line) {
      lines.push_back("ERR:" + line.error().to_string());
      break;
    }
    // An empty optional means end of input, not an error.
    if (!*line) break;
    lines.emplace_back(**line);
  }
  ::close(fd);
  return lines;
}

TEST(LineReader, SplitsLinesAcrossAnyBlockSize) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string text;
    Lines lines;
  };
  const std::string longline(5000, 'x');
  // Only '\n' splits lines, so "\r\n" leaves the '\r' in the line. A last line without '\n' is
  // still returned, and a trailing '\n' adds no empty line. The 5000-byte line is longer than the
  // 4096-byte block.
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nbc\r\nlast", {"a", "", "bc\r", "last"}},
      {"\xC3\xA9t\xC3\xA9\n" + longline + "\nz\n", {"\xC3\xA9t\xC3\xA9", longline, "z"}},
  };
  for (const auto& c : cases) {
    for (std::size_t block : {1, 2, 3, 7, 4096, 1 << 20}) {
      EXPECT_EQ(read_lines(c.text, block), c.lines) << c.text.substr(0, 20) << " block " << block;
    }
  }
}

TEST(LineReader, InvalidUtf8EndsReadingAtThatLine) {
  // The error takes the bad line's place and no later line is returned, whatever the block size.
  for (std::size_t block : {1, 3, 4096}) {
    EXPECT_EQ(
        read_lines("ok\nbad\xFF\nnever\n", block),
        (std::vector<std::string>{"ok", "ERR:I/O error: stream did not contain valid UTF-8"}));
  }
  // -1 is never an open descriptor, so the first read fails with EBADF and next reports it as an
  // I/O error with the OS code.
  const int closed = -1;
  LineReader reader(closed);
  auto r = reader.next();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "I/O error: Bad file descriptor (os error 9)");
}

TEST(Utf8, AcceptsWellFormedOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII text that is longer than eight bytes", true},
      {std::string("nul\0inside", 10), true},
      {"\xC3\xA9", true},           // U+00E9
      {"\xE2\x82\xAC", true},       // U+20AC
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xED\x9F\xBF", true},       // U+D7FF, just below the surrogates
      {"\x80", false},              // stray continuation
      {"\xC0\xAF", false},          // overlong '/'
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xF0\x80\x80\xAF", false},  // overlong
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"abc\xC3", false},  // truncated at the end
      {"\xE2\x82", false},
      {"\xE2\x82x", false},
      {"12345678\xC3\xA9"
       "12345678\xC3",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace capsift::cli
