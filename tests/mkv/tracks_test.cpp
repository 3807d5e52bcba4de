/*
 * Checks parse_tracks, which reads a Tracks element at a given offset and returns one MkvPgsTrack
 * per PGS entry, in file order. Each track carries its number, UID, language, name, flags and
 * content compression. Entries are built with the synth EBML builders and read through an
 * in-memory BytesReader. The Track builder assembles expected values field by field so each case
 * compares whole tracks. The cases pin down which entries count as PGS, how repeated or
 * conflicting children resolve, how ContentEncodings map to a compression, the cap at
 * kMaxPgsTracks, and the exact error texts on damaged input.
 */
#include "mkv/tracks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capsift/limits.hpp"
#include "ebml/ids.hpp"
#include "support/bytes_reader.hpp"
#include "synth/ebml.hpp"

namespace capsift::mkv {
namespace {

namespace b = synth::ebml;
namespace ids = ebml::id;
using b::Bytes;
using test::BytesReader;

// Writes the three children that make an entry PGS: TrackNumber, track type 17 and codec id
// S_HDMV/PGS. The extras follow in order, so a later TrackNumber among them overrides the first,
// as the repeated-child case relies on.
Bytes pgs_entry(std::uint64_t number, std::initializer_list<Bytes> extra) {
  Bytes children = b::concat({b::uint(ids::kTrackNumber, number), b::uint(ids::kTrackType, 17),
                              b::string(ids::kCodecId, "S_HDMV/PGS")});
  for (const Bytes& e : extra) children.insert(children.end(), e.begin(), e.end());
  return b::binary(ids::kTrackEntry, children);
}

// Nesting helpers for ContentEncodings, ContentEncoding and ContentCompression; each wraps its
// children in the element it is named after.
Bytes compression(std::initializer_list<Bytes> children) {
  return b::element(ids::kContentCompression, children);
}
Bytes encoding(std::initializer_list<Bytes> children) {
  return b::element(ids::kContentEncoding, children);
}
Bytes encodings(std::initializer_list<Bytes> children) {
  return b::element(ids::kContentEncodings, children);
}

// The expected track, built field by field.
struct Track {
  MkvPgsTrack t;
  explicit Track(std::uint64_t number) { t.track_number = number; }
  // Each setter assigns one field and returns the builder through the comma operator so calls
  // chain. Fields never set keep the default-constructed values, which the minimal and und cases
  // expect.
  Track& uid(std::uint64_t v) { return t.track_uid = v, *this; }
  Track& language(std::string v) { return t.language = std::move(v), *this; }
  Track& name(std::string v) { return t.name = std::move(v), *this; }
  Track& is_default(bool v) { return t.flag_default = v, *this; }
  Track& is_forced(bool v) { return t.flag_forced = v, *this; }
  // The implicit conversion lets a builder chain stand directly where the Case initializers expect
  // an MkvPgsTrack.
  operator MkvPgsTrack() const { return t; }  // NOLINT(google-explicit-constructor)
};

// The empty element ahead of Tracks fills bytes 0 and 1, so offset 2 is where Tracks begins.
Result<std::vector<MkvPgsTrack>> tracks_of(std::initializer_list<Bytes> entries) {
  // Something before the Tracks element, so that the position matters.
  BytesReader r(b::concat({b::element(0xEC, {}), b::element(ids::kTracks, entries)}));
  return parse_tracks(*r, 2);
}

// The single PGS track an entry list yields, or nothing.
std::optional<MkvPgsTrack> only_track(std::initializer_list<Bytes> entries) {
  // A parse error or more than one track fails the test. An empty result comes back as nullopt, so
  // a rejected entry is checked with EXPECT_FALSE.
  auto tracks = tracks_of(entries);
  EXPECT_TRUE(tracks) << tracks.error().to_string();
  if (!tracks || tracks->empty()) return std::nullopt;
  EXPECT_EQ(tracks->size(), 1u);
  return tracks->front();
}

TEST(ParseTracks, WhichEntriesArePgs) {
  const auto entry = [](std::initializer_list<Bytes> c) { return b::element(ids::kTrackEntry, c); };
  // Each rejected entry differs from a PGS one in a single point: a text codec id, no TrackType,
  // type 18, a codec id with a trailing NUL byte, or the codec id in lower case. The codec match
  // is exact and case-sensitive.
  EXPECT_FALSE(only_track({entry({b::uint(ids::kTrackNumber, 3), b::uint(ids::kTrackType, 17),
                                  b::string(ids::kCodecId, "S_TEXT/UTF8")})}));
  EXPECT_FALSE(
      only_track({entry({b::uint(ids::kTrackNumber, 3), b::string(ids::kCodecId, "S_HDMV/PGS")})}));
  EXPECT_FALSE(only_track({entry({b::uint(ids::kTrackNumber, 3), b::uint(ids::kTrackType, 18),
                                  b::string(ids::kCodecId, "S_HDMV/PGS")})}));
  EXPECT_FALSE(only_track(
      {entry({b::uint(ids::kTrackNumber, 3), b::uint(ids::kTrackType, 17),
              b::binary(ids::kCodecId, {'S', '_', 'H', 'D', 'M', 'V', '/', 'P', 'G', 'S', 0})})}));
  EXPECT_FALSE(only_track({entry({b::uint(ids::kTrackNumber, 3), b::uint(ids::kTrackType, 17),
                                  b::string(ids::kCodecId, "s_hdmv/pgs")})}));
  // The three required children alone give a track with only its number set and every other field
  // at its default.
  auto minimal = only_track({pgs_entry(3, {})});
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, MkvPgsTrack(Track(3)));
}

TEST(ParseTracks, FieldsOfAPgsTrack) {
  struct Case {
    const char* what;
    Bytes entry;
    MkvPgsTrack expected;
  };
  // The language cases show that three-letter codes come out in short form (ger gives de, fre
  // gives fr) and und gives no language at all. Between Language and LanguageBcp47 the one written
  // last wins. A flag is true only when it holds exactly 1; a 2 or an empty binary reads as false.
  const std::vector<Case> cases = {
      {"all fields",
       pgs_entry(4, {b::uint(ids::kTrackUid, 0xDEADBEEFCAFEull), b::string(ids::kName, "Deutsch"),
                     b::string(ids::kLanguage, "ger"), b::uint(ids::kFlagDefault, 0),
                     b::uint(ids::kFlagForced, 1)}),
       Track(4)
           .uid(0xDEADBEEFCAFEull)
           .language("de")
           .name("Deutsch")
           .is_default(false)
           .is_forced(true)},
      {"und means no language", pgs_entry(1, {b::string(ids::kLanguage, "und")}), Track(1)},
      {"und as BCP 47", pgs_entry(1, {b::string(ids::kLanguageBcp47, "und")}), Track(1)},
      {"BCP 47 with region", pgs_entry(1, {b::string(ids::kLanguageBcp47, "pt-BR")}),
       Track(1).language("pt-BR")},
      {"BCP 47 after Language wins",
       pgs_entry(1, {b::string(ids::kLanguage, "fre"), b::string(ids::kLanguageBcp47, "fr-CA")}),
       Track(1).language("fr-CA")},
      {"Language after BCP 47 wins",
       pgs_entry(1, {b::string(ids::kLanguageBcp47, "fr-CA"), b::string(ids::kLanguage, "fre")}),
       Track(1).language("fr")},
      {"flags hold exactly 1 or are false",
       pgs_entry(1, {b::uint(ids::kFlagForced, 2), b::binary(ids::kFlagDefault, {})}),
       Track(1).is_default(false).is_forced(false)},
      {"a repeated child replaces the earlier one",
       pgs_entry(1, {b::uint(ids::kTrackNumber, 7), b::string(ids::kName, "a"),
                     b::string(ids::kName, "b")}),
       Track(7).name("b")},
      {"children of no interest are skipped",
       pgs_entry(1, {b::uint(0x9C, 0), b::element(0xE0, {b::uint(0xB0, 320)}),
                     b::string(ids::kName, "x")}),
       Track(1).name("x")},
  };
  for (const auto& c : cases) {
    auto track = only_track({c.entry});
    ASSERT_TRUE(track) << c.what;
    EXPECT_EQ(*track, c.expected) << c.what;
  }
}

TEST(ParseTracks, ContentEncodings) {
  const auto zlib = ContentCompAlgo::zlib();
  const auto strip = [](Bytes prefix) { return ContentCompAlgo::header_stripping(prefix); };
  struct Case {
    const char* what;
    Bytes encodings;
    std::optional<ContentCompAlgo> expected;
  };
  // A ContentCompression without ContentCompAlgo is zlib, and algorithm 3 is header stripping with
  // ContentCompSettings as the prefix, empty when absent. Algorithms 1 and 2 give no compression;
  // the first usable encoding wins, and an unusable one lets a later one through. A second
  // ContentEncodings element replaces the first entirely, even when the result is none.
  const std::vector<Case> cases = {
      {"no ContentCompAlgo means zlib", encodings({encoding({compression({})})}), zlib},
      {"header stripping without settings",
       encodings({encoding({compression({b::uint(ids::kContentCompAlgo, 3)})})}), strip({})},
      {"header stripping with settings",
       encodings({encoding({b::uint(0x5031, 0), b::uint(0x5032, 1),
                            compression({b::uint(ids::kContentCompAlgo, 3),
                                         b::binary(ids::kContentCompSettings, {0x16, 0x00})}),
                            b::uint(0x5033, 0)})}),
       strip({0x16, 0x00})},
      {"bzlib is not undone",
       encodings({encoding({compression({b::uint(ids::kContentCompAlgo, 1)})})}), std::nullopt},
      {"an unusable encoding gives way to a later one",
       encodings({encoding({compression({b::uint(ids::kContentCompAlgo, 2)})}),
                  encoding({compression({b::uint(ids::kContentCompAlgo, 3),
                                         b::binary(ids::kContentCompSettings, {0x50, 0x47})})})}),
       strip({0x50, 0x47})},
      {"the first usable encoding wins",
       encodings({encoding({compression({})}),
                  encoding({compression({b::uint(ids::kContentCompAlgo, 3)})})}),
       zlib},
      {"an encoding without compression (encryption only)",
       encodings({encoding({b::element(0x5035, {b::uint(0x47E1, 5)})})}), std::nullopt},
      {"a second ContentEncodings replaces the first, absent included",
       b::concat({encodings({encoding({compression({})})}),
                  encodings({encoding({compression({b::uint(ids::kContentCompAlgo, 1)})})})}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    // TrackType comes first and CodecId last, so the entry is known to be PGS only after the
    // encodings have been read. The parser must keep what it read regardless of child order.
    BytesReader r(b::element(
        ids::kTracks,
        {b::binary(
            ids::kTrackEntry,
            b::concat({b::uint(ids::kTrackType, 17), c.encodings, b::string(ids::kName, "after"),
                       b::uint(ids::kTrackNumber, 9), b::string(ids::kCodecId, "S_HDMV/PGS")}))}));
    auto tracks = parse_tracks(*r, 0);
    ASSERT_TRUE(tracks) << c.what << ": " << tracks.error().to_string();
    ASSERT_EQ(tracks->size(), 1u) << c.what;
    const MkvPgsTrack& t = tracks->front();
    EXPECT_EQ(t.compression, c.expected) << c.what;
    // Whatever the encodings held, the entry's later children are still read.
    EXPECT_EQ(t.name, "after") << c.what;
    EXPECT_EQ(t.track_number, 9u) << c.what;
  }
}

TEST(ParseTracks, KeepsFileOrderAndDropsOtherTracks) {
  // The video entry and a stray element of ID 0xEC inside Tracks are skipped. The kept tracks stay
  // in file order 5, 2, 9 rather than being sorted by number.
  auto tracks = tracks_of(
      {pgs_entry(5, {}),
       b::element(ids::kTrackEntry, {b::uint(ids::kTrackNumber, 1), b::uint(ids::kTrackType, 1),
                                     b::string(ids::kCodecId, "V_MPEG4/ISO/AVC")}),
       b::uint(0xEC, 0), pgs_entry(2, {}), pgs_entry(9, {})});
  ASSERT_TRUE(tracks);
  std::vector<std::uint64_t> numbers;
  for (const auto& t : *tracks) numbers.push_back(t.track_number);
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{5, 2, 9}));
}

// A few megabytes of hostile TrackEntries: the tracks kept stop at the
// limit, the first ones in file order.
TEST(ParseTracks, KeepsAtMostTheTrackLimit) {
  Bytes entries;
  // Writes kMaxPgsTracks + 50 PGS entries numbered from 1. The result must stop at exactly
  // kMaxPgsTracks with no error, keeping numbers 1 through kMaxPgsTracks.
  for (std::uint64_t n = 1; n <= kMaxPgsTracks + 50; ++n) {
    const Bytes entry = pgs_entry(n, {});
    entries.insert(entries.end(), entry.begin(), entry.end());
  }
  BytesReader r(b::binary(ids::kTracks, entries));
  auto tracks = parse_tracks(*r, 0);
  ASSERT_TRUE(tracks);
  ASSERT_EQ(tracks->size(), kMaxPgsTracks);
  EXPECT_EQ(tracks->front().track_number, 1u);
  EXPECT_EQ(tracks->back().track_number, kMaxPgsTracks);
}

TEST(ParseTracks, Errors) {
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
  };
  // Has a type and a codec but no TrackNumber. Placed between two valid entries, it fails the
  // whole parse instead of being skipped.
  const Bytes no_number = b::element(
      ids::kTrackEntry, {b::uint(ids::kTrackType, 17), b::string(ids::kCodecId, "S_HDMV/PGS")});
  // A non-PGS entry with invalid UTF-8 in its Name still fails, so strings are decoded before the
  // entry's kind is known. Sizes of 2^40 and 2^50 bytes must end in a short-read error. A trailing
  // TrackEntry ID with no size after it gives a malformed VINT.
  const std::vector<Case> cases = {
      {"not Tracks", b::element(ids::kCues, {}), "invalid MKV: expected Tracks element"},
      {"PGS track without TrackNumber",
       b::element(ids::kTracks, {pgs_entry(3, {}), no_number, pgs_entry(4, {})}),
       "invalid MKV: PGS track missing TrackNumber"},
      {"invalid UTF-8 in a track that is not PGS",
       b::element(ids::kTracks,
                  {b::element(ids::kTrackEntry,
                              {b::uint(ids::kTrackType, 1), b::binary(ids::kName, {0xFF, 0x41})}),
                   pgs_entry(3, {})}),
       "I/O error: invalid utf-8 sequence of 1 bytes from index 0"},
      {"TrackNumber wider than 8 bytes",
       b::element(ids::kTracks,
                  {b::element(ids::kTrackEntry, {b::binary(ids::kTrackNumber, Bytes(9, 0))})}),
       "invalid MKV: unsigned integer element 0xD7 is wider than 8 bytes"},
      {"a Name larger than the file",
       b::concat({b::id(ids::kTracks), b::size(20), b::id(ids::kTrackEntry), b::size(18),
                  b::id(ids::kName), b::size(1ull << 40, 8), Bytes{'a', 'b'}}),
       "I/O error: failed to fill whole buffer"},
      {"a ContentCompSettings larger than the file",
       b::concat({b::id(ids::kTracks), b::size(30), b::id(ids::kTrackEntry), b::size(28),
                  b::id(ids::kContentEncodings), b::size(25), b::id(ids::kContentEncoding),
                  b::size(22), b::id(ids::kContentCompression), b::size(19),
                  b::id(ids::kContentCompSettings), b::size(1ull << 50, 8)}),
       "I/O error: failed to fill whole buffer"},
      {"a file cut inside an entry",
       b::concat({b::id(ids::kTracks), b::size(40), pgs_entry(3, {}), b::id(ids::kTrackEntry)}),
       "malformed EBML VINT"},
  };
  // Every case must fail, and the error text must match exactly.
  for (const auto& c : cases) {
    BytesReader r(c.file);
    auto tracks = parse_tracks(*r, 0);
    ASSERT_FALSE(tracks) << c.what;
    EXPECT_EQ(tracks.error().to_string(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace capsift::mkv
