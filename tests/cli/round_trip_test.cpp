// stream | encode on real .sup files (made by the project's test-media set):
// the rebuilt file streams back to the same NDJSON except "data_length" and
// "sequence" (they depend on how objects were coded and split), and a
// second round over the rebuilt file gives it back byte for byte. Where
// FFmpeg's ffprobe is installed, it must decode every rebuilt file without
// an error and find as many packets and subtitles as in the original.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace capsift::test {
namespace {

const char* const kSamples[] = {"eng_1080p.sup", "ger_720p.sup", "fre_576p.sup"};

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The NDJSON with every "sequence" and "data_length" key and value removed.
std::string without_coding_keys(const std::string& ndjson) {
  static const std::string key = "\"sequence\":\"";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = ndjson.find(key, from)) != std::string::npos;) {
    out.append(ndjson, from, at - from);
    // "sequence":"<word>","data_length":<digits>, then the next key.
    const std::size_t length = ndjson.find("\"data_length\":", at);
    from = ndjson.find(',', length) + 1;
  }
  out.append(ndjson, from);
  return out;
}

// stream `from`, then encode that into `to`; returns the NDJSON.
std::string round(const std::filesystem::path& from, const std::filesystem::path& to) {
  const auto streamed = run_capsift({"stream", from.string()});
  EXPECT_EQ(streamed.status, 0) << streamed.err;
  const auto encoded = run_capsift({"encode", "-o", to.string()}, streamed.out);
  EXPECT_EQ(encoded.status, 0) << encoded.err;
  return streamed.out;
}

// "packets,frames" as ffprobe counts them, decoding every packet; nothing
// when ffprobe is not installed.
std::optional<std::string> ffprobe_counts(const std::filesystem::path& sup) {
  const auto r = run("/bin/sh", {"-c",
                                 "command -v ffprobe >/dev/null || exit 77; ffprobe -v error "
                                 "-count_packets -count_frames -show_entries "
                                 "stream=nb_read_packets,nb_read_frames -of csv=p=0 '" +
                                     sup.string() + "'"});
  if (r.status == 77) return std::nullopt;
  EXPECT_EQ(r.status, 0) << sup;
  EXPECT_EQ(r.err, "") << sup;
  return r.out;
}

TEST(RoundTrip, StreamEncodeStream) {
  const TempDir dir;
  for (const char* name : kSamples) {
    const std::filesystem::path x = std::filesystem::path(CAPSIFT_TESTDATA) / name;
    const auto y = dir.path() / (std::string("y_") + name);
    const auto z = dir.path() / (std::string("z_") + name);
    const std::string from_x = round(x, y);
    const std::string from_y = round(y, z);
    EXPECT_GT(from_x.size(), 10000u) << name;
    EXPECT_EQ(without_coding_keys(from_y), without_coding_keys(from_x)) << name;
    EXPECT_EQ(read_text(z), read_text(y)) << name;
  }
}

TEST(RoundTrip, FfprobeDecodesTheRebuiltFiles) {
  const TempDir dir;
  for (const char* name : kSamples) {
    const std::filesystem::path x = std::filesystem::path(CAPSIFT_TESTDATA) / name;
    const auto y = dir.path() / name;
    round(x, y);
    const auto original = ffprobe_counts(x);
    if (!original) GTEST_SKIP() << "ffprobe (Debian package ffmpeg) is not installed";
    EXPECT_EQ(ffprobe_counts(y), original) << name;
  }
}

}  // namespace
}  // namespace capsift::test
