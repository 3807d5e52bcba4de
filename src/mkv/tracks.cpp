/*
 * Picks the PGS subtitle tracks out of a Tracks element. parse_tracks seeks to the element, checks
 * its ID, and passes each TrackEntry to parse_track_entry. That function reads the wanted children
 * into local slots or straight into the track, and keeps the entry only if its type and codec say
 * PGS. ContentEncodings go down through parse_content_encodings, parse_content_encoding and
 * parse_content_compression, each a child walk on the same reader, to find the first compression
 * of a kind that is undone. A read error at any level returns up through every walk.
 */
#include "mkv/tracks.hpp"

#include "capsift/language.hpp"
#include "capsift/limits.hpp"
#include "ebml/element.hpp"
#include "ebml/ids.hpp"

namespace capsift::mkv {

namespace ids = ebml::id;
using ebml::ElementHeader;
using ebml::Visit;

namespace {

constexpr std::uint64_t kSubtitleTrackType = 17;
constexpr std::string_view kPgsCodecId = "S_HDMV/PGS";

// Only these two algorithm numbers map to a ContentCompAlgo; any other number makes
// parse_content_compression return nothing.
constexpr std::uint64_t kAlgoZlib = 0;
constexpr std::uint64_t kAlgoHeaderStripping = 3;

// One ContentCompression: the compression it names, if the reader undoes it.
Result<std::optional<ContentCompAlgo>> parse_content_compression(io::SeekBufReader& reader,
                                                                 std::uint64_t size) {
  // The value starts at zlib, so a ContentCompression without ContentCompAlgo counts as zlib.
  std::uint64_t algo = kAlgoZlib;
  // These bytes are read for every algorithm but used only for header stripping, where they become
  // the prefix removed from each block.
  std::vector<std::uint8_t> settings;
  auto walked = ebml::walk_children(reader, size, [&](const ElementHeader& child) -> Result<Visit> {
    if (child.id == ids::kContentCompAlgo) {
      auto value = ebml::read_unsigned(reader, child.id, child.size);
      if (!value) return fail(std::move(value.error()));
      algo = *value;
      return Visit::Consumed;
    }
    if (child.id == ids::kContentCompSettings) {
      auto bytes = ebml::read_bytes(reader, child.id, child.size);
      if (!bytes) return fail(std::move(bytes.error()));
      settings = std::move(*bytes);
      return Visit::Consumed;
    }
    return Visit::Skip;
  });
  if (!walked) return fail(std::move(walked.error()));
  if (algo == kAlgoZlib) return ContentCompAlgo::zlib();
  if (algo == kAlgoHeaderStripping) return ContentCompAlgo::header_stripping(std::move(settings));
  return std::nullopt;
}

// A ContentEncoding is read up to and including its ContentCompression; the
// walk stops there, so what follows the compression is met by the
// enclosing walk.
Result<std::optional<ContentCompAlgo>> parse_content_encoding(io::SeekBufReader& reader,
                                                              std::uint64_t size) {
  // This stays empty when the encoding has no ContentCompression, and then the caller goes on to
  // the next ContentEncoding.
  std::optional<ContentCompAlgo> found;
  auto walked = ebml::walk_children(reader, size, [&](const ElementHeader& child) -> Result<Visit> {
    if (child.id != ids::kContentCompression) return Visit::Skip;
    auto compression = parse_content_compression(reader, child.size);
    if (!compression) return fail(std::move(compression.error()));
    found = std::move(*compression);
    return Visit::Stop;
  });
  if (!walked) return fail(std::move(walked.error()));
  return found;
}

// The first compression the reader undoes ends the reading at once; the
// TrackEntry walk then meets the rest of ContentEncodings as children it
// does not interpret, and passes over them.
Result<std::optional<ContentCompAlgo>> parse_content_encodings(io::SeekBufReader& reader,
                                                               std::uint64_t size) {
  std::optional<ContentCompAlgo> found;
  auto walked = ebml::walk_children(reader, size, [&](const ElementHeader& child) -> Result<Visit> {
    if (child.id != ids::kContentEncoding) return Visit::Skip;
    auto compression = parse_content_encoding(reader, child.size);
    if (!compression) return fail(std::move(compression.error()));
    // An encoding without compression, or with an algorithm that is not undone, is passed over.
    // For example, an unknown algorithm number followed by header stripping yields header
    // stripping.
    if (!*compression) return Visit::Consumed;
    found = std::move(*compression);
    return Visit::Stop;
  });
  if (!walked) return fail(std::move(walked.error()));
  return found;
}

}  // namespace

// Children are read in whatever order they come. The type and codec checks wait until the walk
// ends, because those elements may follow the others.
Result<std::optional<MkvPgsTrack>> parse_track_entry(io::SeekBufReader& reader,
                                                     std::uint64_t size) {
  MkvPgsTrack track;
  std::optional<std::uint64_t> number;
  std::optional<std::uint64_t> type;
  std::optional<std::string> codec;
  std::optional<std::string> language;

  // Each helper reads one child into its slot and reports it consumed; a repeated child overwrites
  // the earlier value.
  auto read_uint = [&](const ElementHeader& child,
                       std::optional<std::uint64_t>& slot) -> Result<Visit> {
    auto value = ebml::read_unsigned(reader, child.id, child.size);
    if (!value) return fail(std::move(value.error()));
    slot = *value;
    return Visit::Consumed;
  };
  auto read_flag = [&](const ElementHeader& child, std::optional<bool>& slot) -> Result<Visit> {
    auto value = ebml::read_unsigned(reader, child.id, child.size);
    if (!value) return fail(std::move(value.error()));
    slot = ebml::flag_value(*value);
    return Visit::Consumed;
  };
  auto read_text = [&](const ElementHeader& child,
                       std::optional<std::string>& slot) -> Result<Visit> {
    auto text = ebml::read_string(reader, child.id, child.size);
    if (!text) return fail(std::move(text.error()));
    slot = std::move(*text);
    return Visit::Consumed;
  };

  auto walked = ebml::walk_children(reader, size, [&](const ElementHeader& child) -> Result<Visit> {
    switch (child.id) {
      case ids::kTrackNumber:
        return read_uint(child, number);
      case ids::kTrackUid:
        return read_uint(child, track.track_uid);
      case ids::kTrackType:
        return read_uint(child, type);
      case ids::kCodecId:
        return read_text(child, codec);
      case ids::kName:
        return read_text(child, track.name);
      // Language and LanguageBCP47 share one slot: the later one wins.
      case ids::kLanguage:
      case ids::kLanguageBcp47:
        return read_text(child, language);
      case ids::kFlagDefault:
        return read_flag(child, track.flag_default);
      case ids::kFlagForced:
        return read_flag(child, track.flag_forced);
      case ids::kContentEncodings: {
        auto compression = parse_content_encodings(reader, child.size);
        if (!compression) return fail(std::move(compression.error()));
        // A later ContentEncodings replaces what an earlier one set, even when it yields nothing.
        track.compression = std::move(*compression);
        return Visit::Consumed;
      }
      default:
        return Visit::Skip;
    }
  });
  if (!walked) return fail(std::move(walked.error()));

  // A missing TrackType or CodecID fails these comparisons, so such an entry is dropped rather
  // than treated as an error. Because the TrackNumber check comes after, only PGS entries can fail
  // for lacking a number.
  if (type != kSubtitleTrackType || codec != kPgsCodecId) return std::nullopt;
  if (!number) return fail(PgsError::invalid_mkv("PGS track missing TrackNumber"));
  track.track_number = *number;
  // Both an absent Language and "und" leave the language absent; any other code goes through
  // normalize_language.
  if (language && *language != "und") track.language = normalize_language(*language);
  return track;
}

Result<std::vector<MkvPgsTrack>> parse_tracks(io::SeekBufReader& reader,
                                              std::uint64_t tracks_position) {
  if (auto r = reader.seek_to(tracks_position); !r) return fail(std::move(r.error()));
  auto header = ebml::read_element_header(reader);
  if (!header) return fail(std::move(header.error()));
  // Unlike the Tags reading, a wrong element ID here is an error, not an empty result.
  if (header->id != ids::kTracks) return fail(PgsError::invalid_mkv("expected Tracks element"));

  std::vector<MkvPgsTrack> tracks;
  auto walked =
      ebml::walk_children(reader, header->size, [&](const ElementHeader& child) -> Result<Visit> {
        if (child.id != ids::kTrackEntry) return Visit::Skip;
        auto track = parse_track_entry(reader, child.size);
        if (!track) return fail(std::move(track.error()));
        if (*track) tracks.push_back(std::move(**track));
        // Non-PGS entries never reach the limit. Once the kMaxPgsTracks-th PGS track is stored,
        // later entries are not read, so their read errors are never seen.
        return tracks.size() < kMaxPgsTracks ? Visit::Consumed : Visit::Stop;
      });
  if (!walked) return fail(std::move(walked.error()));
  return tracks;
}

}  // namespace capsift::mkv
