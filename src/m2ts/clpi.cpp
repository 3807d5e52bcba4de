/*
 * Reads Blu-ray clip information: it finds the .clpi beside a clip in a STREAM directory, loads it
 * whole after a size check, and parses two things from the bytes, the first STC sequence's
 * presentation span and a PID-to-language map of graphics streams. Every parser works on a span
 * and gives nothing rather than an error, so apply_clpi_fallback and apply_clip_languages hand
 * back the tracks unchanged when the file is absent or malformed. Each offset comes from the
 * header's two addresses and is checked against the span's size before it is read.
 */
#include "m2ts/clpi.hpp"

#include <fstream>
#include <string_view>
#include <system_error>

#include "bytes/endian.hpp"
#include "io/reader.hpp"

namespace capsift::m2ts {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kClpiHeaderSize = 40;
constexpr std::size_t kSequenceInfoOffset = 8;
constexpr std::size_t kProgramInfoOffset = 12;
constexpr std::size_t kSequenceInfoMinSize = 26;
constexpr std::size_t kMaxProgramSequences = 100;
constexpr std::size_t kProgramSequenceHeadSize = 8;
constexpr std::size_t kStreamEntryHeadSize = 3;
constexpr std::size_t kGroupEntryHeadSize = 3;
constexpr std::uint8_t kPgsCodingType = 0x90;
constexpr std::uint8_t kIgCodingType = 0x91;

// Used on path components and language codes, so that names that are not valid UTF-8 are passed
// over rather than kept.
bool valid_utf8(std::string_view text) {
  return !capsift::utf8_error({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Folds ASCII upper case only, so "STREAM", "Stream" and "stream" all match.
bool is_stream_dir_name(std::string_view name) {
  constexpr std::string_view kStream = "stream";
  if (name.size() != kStream.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kStream[i]) return false;
  }
  return true;
}

// The 40-byte minimum covers the addresses at 8 and 12, which the parsers read right after this
// check without any further bounds test.
bool has_clip_info_header(std::span<const std::uint8_t> file) {
  return file.size() >= kClpiHeaderSize && file[0] == 'H' && file[1] == 'D' && file[2] == 'M' &&
         file[3] == 'V';
}

}  // namespace

std::optional<std::uint32_t> read_u32_be(std::span<const std::uint8_t> data, std::size_t offset) {
  // Written as a subtraction so a huge offset cannot wrap: in a 10-byte span, offset 6 leaves 4
  // bytes and is accepted, offset 7 is refused.
  if (offset > data.size() || data.size() - offset < 4) return std::nullopt;
  return bytes::load_be32(data, offset);
}

std::optional<fs::path> resolve_clpi_path(const fs::path& ts_path) {
  const std::string stem = ts_path.stem().native();
  if (stem.empty() || !valid_utf8(stem)) return std::nullopt;
  if (!ts_path.has_parent_path()) return std::nullopt;
  const fs::path parent = ts_path.parent_path();
  const std::string parent_name = parent.filename().native();
  // Only a clip directly inside a directory named "stream" is looked up; any other layout gives
  // nothing.
  if (!valid_utf8(parent_name) || !is_stream_dir_name(parent_name)) return std::nullopt;
  // For a relative "STREAM/00001.m2ts" the grandparent is the empty path,
  // and the candidates are relative to the current directory.
  const fs::path grandparent = parent.parent_path();
  const std::string file_name = stem + ".clpi";
  // The upper-case directory is tried first; the lower-case spelling is the fallback.
  for (const char* dir : {"CLIPINF", "clipinf"}) {
    fs::path candidate = grandparent / dir / file_name;
    std::error_code ec;
    // An error while checking counts as absent, so the next candidate is tried.
    if (fs::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> load_clip_info(const fs::path& ts_path) {
  const auto path = resolve_clpi_path(ts_path);
  if (!path) return std::nullopt;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(*path, ec);
  // The size is checked before the buffer is allocated, so an oversized file is refused without
  // allocating, and one shorter than the header is refused too.
  if (ec || size < kClpiHeaderSize || size > kMaxClpiFileSize) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A short read, for instance when the file shrank after file_size, gives nothing.
  if (in.gcount() != static_cast<std::streamsize>(data.size())) return std::nullopt;
  return data;
}

std::optional<ClipTimes> clpi_presentation_times(const fs::path& ts_path) {
  const auto data = load_clip_info(ts_path);
  if (!data) return std::nullopt;
  return parse_clip_times(*data);
}

std::optional<ClipTimes> parse_clip_times(std::span<const std::uint8_t> bytes) {
  if (!has_clip_info_header(bytes)) return std::nullopt;
  const std::size_t s = bytes::load_be32(bytes, kSequenceInfoOffset);
  // Requiring 26 bytes from S covers the last field read, the end time at S+22..S+25: in a
  // 100-byte file, S = 74 passes and S = 75 fails.
  if (s == 0 || s >= bytes.size() || bytes.size() - s < kSequenceInfoMinSize) return std::nullopt;
  // Without an ATC sequence or an STC sequence there is no presentation span to read.
  if (bytes[s + 5] == 0 || bytes[s + 10] == 0) return std::nullopt;
  // Clip information counts presentation time in 45 kHz units; PES time
  // stamps, which these times are compared with, count 90 kHz ticks.
  return ClipTimes{2 * std::uint64_t{bytes::load_be32(bytes, s + 18)},
                   2 * std::uint64_t{bytes::load_be32(bytes, s + 22)}};
}

std::optional<std::map<std::uint16_t, std::string>> parse_program_info_sequences(
    std::span<const std::uint8_t> info, std::size_t count_offset, LanguageNormalizer normalize) {
  if (count_offset >= info.size()) return std::nullopt;
  const std::size_t sequences = info[count_offset];
  // A zero or over-100 count rejects this offset, which lets parse_clip_languages fall back to
  // offset 4.
  if (sequences == 0 || sequences > kMaxProgramSequences) return std::nullopt;
  // `fits(at, n)`: bytes [at, at + n) lie inside the data. `at` may already
  // be past the end after skipping a group entry.
  const auto fits = [&info](std::size_t at, std::size_t n) {
    return at <= info.size() && info.size() - at >= n;
  };
  std::map<std::uint16_t, std::string> languages;
  std::size_t pos = count_offset + 1;
  for (std::size_t seq = 0; seq < sequences; ++seq) {
    // The 8-byte head is SPN u32 and PMT PID u16, then the stream count at +6 and the group count
    // at +7.
    if (!fits(pos, kProgramSequenceHeadSize) || !read_u32_be(info, pos)) return std::nullopt;
    const std::size_t streams = info[pos + 6];
    const std::size_t groups = info[pos + 7];
    pos += kProgramSequenceHeadSize;
    for (std::size_t k = 0; k < streams; ++k) {
      if (!fits(pos, kStreamEntryHeadSize)) return std::nullopt;
      const std::uint16_t pid = bytes::load_be16(info, pos);
      const std::size_t coding_length = info[pos + 2];
      if (coding_length > 0 && !fits(pos, kStreamEntryHeadSize + coding_length)) {
        return std::nullopt;
      }
      // With no coding info the type is 0, which matches neither graphics type.
      const std::uint8_t coding_type = coding_length > 0 ? info[pos + 3] : 0;
      // The code is the three bytes after the coding type, so L must be at least 4; the fits check
      // above already covered them.
      if ((coding_type == kPgsCodingType || coding_type == kIgCodingType) && coding_length >= 4) {
        std::string code(reinterpret_cast<const char*>(&info[pos + 4]), 3);
        if (valid_utf8(code)) {
          while (!code.empty() && code.back() == '\0') code.pop_back();
          if (!code.empty() && code != "und" && !languages.contains(pid)) {
            languages.emplace(pid, normalize(code));
          }
        }
      }
      // Each entry takes 3 bytes plus its coding info: with L = 5 the next entry starts 8 bytes
      // on.
      pos += kStreamEntryHeadSize + coding_length;
    }
    for (std::size_t g = 0; g < groups; ++g) {
      // A group entry that does not fit ends the group loop, not the parse; if a sequence follows,
      // its own fits check fails, otherwise the languages found so far are kept.
      if (!fits(pos, kGroupEntryHeadSize)) break;
      pos += kGroupEntryHeadSize + bytes::load_be16(info, pos + 1);
    }
  }
  if (languages.empty()) return std::nullopt;
  return languages;
}

std::optional<std::map<std::uint16_t, std::string>> parse_clip_languages(
    std::span<const std::uint8_t> bytes, LanguageNormalizer normalize) {
  if (!has_clip_info_header(bytes)) return std::nullopt;
  const std::size_t p = bytes::load_be32(bytes, kProgramInfoOffset);
  // Besides the bounds on P, the u32 length at P must fit and more than 5 bytes must follow P, so
  // the count at offset 5 exists.
  if (p == 0 || p >= bytes.size() || bytes.size() - p <= 5 || !read_u32_be(bytes, p)) {
    return std::nullopt;
  }
  const auto info = bytes.subspan(p);
  auto languages = parse_program_info_sequences(info, 5, normalize);
  // Offset 4 is tried whenever offset 5 gives nothing, including when it parses but finds no
  // language.
  if (!languages) languages = parse_program_info_sequences(info, 4, normalize);
  return languages;
}

std::vector<M2tsPgsTrack> apply_clip_languages(std::vector<M2tsPgsTrack> tracks,
                                               std::span<const std::uint8_t> file,
                                               LanguageNormalizer normalize) {
  const auto languages = parse_clip_languages(file, normalize);
  if (!languages) return tracks;
  for (M2tsPgsTrack& track : tracks) {
    // A track that already has a language from the PMT keeps it; only the rest are looked up by
    // PID.
    if (track.language) continue;
    if (const auto it = languages->find(track.pid); it != languages->end()) {
      track.language = it->second;
    }
  }
  return tracks;
}

std::vector<M2tsPgsTrack> apply_clpi_fallback(std::vector<M2tsPgsTrack> tracks,
                                              const std::optional<fs::path>& ts_path,
                                              LanguageNormalizer normalize) {
  // Without a path, as for a source with no name, the tracks come back unchanged.
  if (!ts_path) return tracks;
  const auto data = load_clip_info(*ts_path);
  if (!data) return tracks;
  return apply_clip_languages(std::move(tracks), *data, normalize);
}

}  // namespace capsift::m2ts
