/*
 * Checks the display and debug texts of each PgsError kind. The kinds built from a message or a
 * number carry no cause, while an I/O error built from an errno keeps that number in its cause.
 * ContainerFormat's names are checked last.
 */
#include "capsift/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "capsift/types.hpp"

namespace capsift {
namespace {

// Each row pairs one factory call with both renderings. The display text is a phrase with any
// argument after a colon; the debug text is the kind's name with the argument in parentheses.
TEST(PgsError, DisplayAndDebugTexts) {
  struct Case {
    PgsError error;
    const char* display;
    const char* debug;
  };
  const Case cases[] = {
      {PgsError::invalid_ebml("x"), "invalid EBML: x", "InvalidEbml(x)"},
      {PgsError::invalid_vint(), "malformed EBML VINT", "InvalidVint"},
      {PgsError::invalid_mkv("bad"), "invalid MKV: bad", "InvalidMkv(bad)"},
      {PgsError::invalid_ts("no valid TS sync pattern found"),
       "invalid TS: no valid TS sync pattern found", "InvalidTs(no valid TS sync pattern found)"},
      {PgsError::invalid_pgs("p"), "invalid PGS: p", "InvalidPgs(p)"},
      {PgsError::no_pgs_tracks(), "no PGS tracks found", "NoPgsTracks"},
      {PgsError::track_not_found(7), "track 7 not found", "TrackNotFound(7)"},
      {PgsError::unknown_format(), "unknown container format", "UnknownFormat"},
      {PgsError::encoding_error("e"), "encoding error: e", "EncodingError(e)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug_string(), c.debug);
    // The debug text is streamed so that a failing row can be told apart from the others.
    EXPECT_EQ(c.error.cause(), nullptr) << c.debug;
  }
}

TEST(PgsError, OsErrorCarriesTextNumberAndCause) {
  const PgsError e = IoError::from_errno(ENOENT);
  EXPECT_EQ(e.kind(), PgsError::Kind::Io);
  // The display text holds the system's message for the number, then the raw code in parentheses.
  EXPECT_EQ(e.to_string(), "I/O error: No such file or directory (os error 2)");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->os_code(), ENOENT);
  // An end-of-file error is built from a message alone, so no OS code is appended to its text.
  const PgsError eof = IoError::unexpected_eof("failed to fill whole buffer");
  EXPECT_EQ(eof.to_string(), "I/O error: failed to fill whole buffer");
}

TEST(ContainerFormat, DebugTexts) {
  EXPECT_EQ(to_string(ContainerFormat::Matroska), "Matroska");
  EXPECT_EQ(to_string(ContainerFormat::M2ts), "M2ts");
  EXPECT_EQ(to_string(ContainerFormat::TransportStream), "TransportStream");
  EXPECT_EQ(to_string(ContainerFormat::Sup), "Sup");
}

}  // namespace
}  // namespace capsift
