/*
 * Routes the commands' report text and records failures. print() appends to the calling thread's
 * innermost PrintCapture if there is one. Otherwise it writes at once to the report descriptor,
 * which is 1 until print_to_stderr makes it 2. The first failed write to standard output stops
 * further output there and is kept, unless it was a broken pipe. An atomic flag notes file
 * failures for any_file_failed.
 */
#include "commands/report.hpp"

#include <atomic>
#include <cstdio>
#include <optional>
#include <utility>

#include "capsift/api.hpp"
#include "output/fd_out.hpp"

namespace capsift::cli {
namespace {

// Per thread, so worker threads capture independently; nested captures chain through outer_.
thread_local PrintCapture* t_capture = nullptr;
// Atomic because failures may be noted from several threads at once.
std::atomic<bool> g_file_failed{false};
int g_report_fd = 1;
bool g_stdout_done = false;
std::optional<PgsError> g_stdout_error;

}  // namespace

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A newline (0x0a) becomes the four characters "\x0a".
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control in UTF-8.
      escape(byte);
      // ++i consumes the continuation byte too, so U+0085 (C2 85) becomes "\xc2\x85".
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

// Captures nest: each one installs itself and remembers the previous one, which its destructor
// restores, so they must end in reverse order.
PrintCapture::PrintCapture() : outer_(std::exchange(t_capture, this)) {}

PrintCapture::~PrintCapture() {
  t_capture = outer_;
}

void print(const std::string& text) {
  if (t_capture) {
    t_capture->text_ += text;
    return;
  }
  // After the first failure on standard output, every later line meant for it is dropped.
  if (g_report_fd == 1 && g_stdout_done) return;
  auto written = write_all(g_report_fd, text);
  // Failed writes to standard error are ignored, and only standard output failures are recorded.
  if (written || g_report_fd != 1) return;
  g_stdout_done = true;
  if (!is_broken_pipe(written.error())) g_stdout_error = std::move(written.error());
}

void print_to_stderr() {
  g_report_fd = 2;
}

Result<void> stdout_result() {
  if (g_stdout_error) return fail(std::move(*g_stdout_error));
  return {};
}

std::string file_failure_line(const std::string& file, const PgsError& error) {
  return "Error: " + file + ": " + error.to_string() + "\n";
}

void report_file_failure(const std::string& file, const PgsError& error) {
  note_file_failure();
  const std::string line = file_failure_line(file, error);
  // Flushing stdio's stdout first keeps any buffered output ahead of this error line.
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

Result<void> for_each_input(std::span<const std::string> inputs,
                            const std::function<Result<void>(std::size_t)>& each) {
  // With several inputs the result is always success, and failures show only through
  // any_file_failed.
  if (inputs.size() == 1) return each(0);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (auto r = each(i); !r) report_file_failure(inputs[i], r.error());
  }
  return {};
}

void note_file_failure() {
  g_file_failed.store(true);
}

bool any_file_failed() {
  return g_file_failed.load();
}

void note_multi_angle(const std::string& input, std::optional<unsigned> playlist) {
  const auto title = title_summary(input, playlist);
  if (!title || !title->multi_angle) return;
  char name[16];
  // Zero-padded to five digits, so title 800 gives "00800.mpls".
  std::snprintf(name, sizeof name, "%05u", title->number);
  const std::string note =
      std::string("Note: playlist ") + name + ".mpls has multi-angle PlayItems; angle 1 is read\n";
  std::fwrite(note.data(), 1, note.size(), stderr);
}

}  // namespace capsift::cli
