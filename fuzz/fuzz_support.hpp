// What every fuzz harness shares: the contract checks.
//
// A harness feeds outside bytes to one entry point and checks the contract:
// the call either succeeds with a result whose invariants hold, or fails with
// a PgsError that says what went wrong. Anything else aborts, so that
// libFuzzer (or the replay main) reports the input. Harnesses never exit and
// never leave a file behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "capsift/error.hpp"

namespace capsift::fuzz {

// Aborts with `what` on stderr when `ok` is false.
inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

// An error must carry a display text, and the members that take a message
// must have been given one: "invalid TS: " with nothing after it tells the
// user nothing.
inline void require_error_text(const PgsError& e) {
  require(!e.to_string().empty() && !e.debug_string().empty(), "error without display text");
  switch (e.kind()) {
    case PgsError::Kind::InvalidEbml:
    case PgsError::Kind::InvalidMkv:
    case PgsError::Kind::InvalidTs:
    case PgsError::Kind::InvalidPgs:
    case PgsError::Kind::EncodingError:
      require(!e.message().empty(), "error without a message");
      break;
    case PgsError::Kind::Io:
      require(e.cause() != nullptr && !e.cause()->to_string().empty(), "I/O error without text");
      break;
    default:
      break;
  }
}

}  // namespace capsift::fuzz
