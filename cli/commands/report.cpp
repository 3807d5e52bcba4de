#include "commands/report.hpp"

#include <optional>
#include <utility>

#include "output/fd_out.hpp"

namespace capsift::cli {
namespace {

int g_report_fd = 1;
bool g_stdout_done = false;
std::optional<PgsError> g_stdout_error;

}  // namespace

void print(const std::string& text) {
  if (g_report_fd == 1 && g_stdout_done) return;
  auto written = write_all(g_report_fd, text);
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

}  // namespace capsift::cli
