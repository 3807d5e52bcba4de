// capsift: the command-line tool. Selects a command by its first argument,
// runs it, and turns a failed command into one "Error: " line and status 1.
#include <malloc.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "capsift/output_file.hpp"
#include "capsift/utf8.hpp"
#include "capsift/version.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"
#include "commands/usage.hpp"
#include "output/fd_out.hpp"

namespace {

using capsift::Result;
using Handler = Result<void> (*)(std::span<const std::string>);

struct Command {
  std::string_view word;
  Handler handler;
};

constexpr Command kCommands[] = {
    {"tracks", capsift::cli::cmd_tracks}, {"extract", capsift::cli::cmd_extract},
    {"stream", capsift::cli::cmd_stream}, {"bench", capsift::cli::cmd_bench},
    {"export", capsift::cli::cmd_export}, {"import", capsift::cli::cmd_import},
    {"retime", capsift::cli::cmd_retime}, {"edit", capsift::cli::cmd_edit},
#if CAPSIFT_WITH_OCR
    {"ocr", capsift::cli::cmd_ocr},
#endif
};

// The command word is text; file names and option values are checked by
// the command's own scan (args.hpp).
bool is_text(const std::string& arg) {
  return !capsift::utf8_error({reinterpret_cast<const std::uint8_t*>(arg.data()), arg.size()});
}

// A failed command, or else a failed write of its report to standard
// output, is one "Error: " line and status 1. A reader that went away
// before the end (EPIPE, `| head`) is not a failure.
int report(Result<void> result) {
  if (result) result = capsift::cli::stdout_result();
  if (result || capsift::cli::is_broken_pipe(result.error())) {
    return capsift::cli::any_file_failed() ? 1 : 0;
  }
  std::fprintf(stderr, "Error: %s\n", result.error().to_string().c_str());
  return 1;
}

#if CAPSIFT_WITH_OCR
// Tesseract's recogniser runs each text line on ten OpenMP threads; with an
// engine per core that is ten times more threads than cores, spinning for
// work (three times the CPU time, most of it in the kernel). The OpenMP
// runtime reads its thread limit from the environment when it is loaded,
// before main, so the ocr command sets OMP_THREAD_LIMIT=1 and starts itself
// again, unless the user has set a limit. Should that fail, it runs as it
// is.
void one_openmp_thread(char** argv) {
  if (std::getenv("OMP_THREAD_LIMIT")) return;
  if (setenv("OMP_THREAD_LIMIT", "1", 0) != 0) return;
  execv("/proc/self/exe", argv);
}
#elif defined(CAPSIFT_OCR_PROGRAM)
// The ocr command is the program capsift-ocr (the whole command line with
// Tesseract linked in), so that no other command pays for loading
// Tesseract's libraries. It lies beside this program where both were built,
// and in ../libexec/capsift where they are installed. It gets the same
// arguments and, unless the user has set one, the OpenMP thread limit of
// one that its engines want (see capsift-ocr's own main). Returns only
// when it cannot be started.
int run_ocr_program(char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path here = self.parent_path();
  if (!std::getenv("OMP_THREAD_LIMIT")) (void)setenv("OMP_THREAD_LIMIT", "1", 0);
  const std::filesystem::path beside = here / CAPSIFT_OCR_PROGRAM;
  const std::filesystem::path installed =
      (here / CAPSIFT_OCR_INSTALLED_DIR / CAPSIFT_OCR_PROGRAM).lexically_normal();
  for (const auto& program : {beside, installed}) execv(program.c_str(), argv);
  const int code = errno;
  std::fprintf(stderr, "Error: OCR: cannot start %s: %s\n", installed.c_str(), std::strerror(code));
  return 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Extraction frees a few megabytes of display sets at a time and then
  // allocates as much again. By default glibc hands freed memory at the top
  // of a heap back to the kernel once 128 KiB gather there, so every round
  // would fault its pages in afresh (microseconds each on a virtual
  // machine). Keeping up to 64 MiB lets the next round reuse them.
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() < 2) {
    capsift::cli::print_usage();
    return 1;
  }
  if (!is_text(args[1])) {
    std::fputs(capsift::cli::invalid_utf8_message(1).c_str(), stderr);
    return 1;
  }
  // A reader that goes away shows up as EPIPE from write(), not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a write past the file-size limit (`ulimit -f`) fails with
  // EFBIG, and the command reports it and removes its temporary file,
  // instead of being killed by SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  capsift::install_temp_cleanup();
  const std::string& word = args[1];
  if (word == "-h" || word == "--help" || word == "help") {
    capsift::cli::print_usage();
    return 0;
  }
  if (word == "--version" || word == "version") {
    capsift::cli::print("capsift " + std::string(capsift::version()) + "\n");
    return report({});
  }
  if (word == "check") {
    auto status = capsift::cli::cmd_check(args);
    if (!status) return report(capsift::fail(std::move(status.error())));
    const int written = report({});
    return written != 0 ? written : *status;
  }
#if CAPSIFT_WITH_OCR
  if (word == "ocr") one_openmp_thread(argv);
#elif defined(CAPSIFT_OCR_PROGRAM)
  if (word == "ocr") return run_ocr_program(argv);
#endif
  if (word == "encode") return report(capsift::cli::cmd_encode(std::span(args).subspan(2)));
  for (const auto& command : kCommands) {
    if (word == command.word) return report(command.handler(args));
  }
  std::fprintf(stderr, "Unknown command: %s\n", word.c_str());
  capsift::cli::print_usage();
  return 1;
}
