// Other programs that some tests run when they are installed: where a
// program is on PATH, and FFmpeg's verdict on a .sup file.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/run.hpp"

namespace capsift::test {

// The path of `program` in a directory of PATH, or empty.
inline std::string on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  for (std::string_view dirs = path ? path : ""; !dirs.empty();) {
    const std::size_t colon = std::min(dirs.find(':'), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / program;
    if (!dirs.substr(0, colon).empty() && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
    dirs.remove_prefix(std::min(colon + 1, dirs.size()));
  }
  return {};
}

// FFmpeg decodes the subtitles when it has to re-encode them (as DVD
// subtitles, another bitmap format); it reports display sets that name
// objects it has not seen. (With no encoding to do, `-f null` would take no
// subtitle stream at all.)
inline RunResult ffmpeg_decode(const std::string& ffmpeg, const std::filesystem::path& sup) {
  return run(ffmpeg,
             {"-nostdin", "-v", "error", "-i", sup.filename().string(), "-map", "0:s", "-c:s",
              "dvdsub", "-f", "null", "-"},
             {}, sup.parent_path().string());
}

}  // namespace capsift::test
