// The one error type of the library. Every fallible operation returns
// std::expected<T, PgsError>; nothing is thrown across the public API.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "capsift/export.hpp"

namespace capsift {

// An I/O failure as the platform reports it: either an operating-system
// error number, or one of the reader's own end-of-data or bad-data
// conditions with a fixed text.
class CAPSIFT_API IoError {
 public:
  enum class Kind : std::uint8_t { Os, UnexpectedEof, InvalidData };

  static IoError from_errno(int code);
  static IoError unexpected_eof(std::string text);
  static IoError invalid_data(std::string text);

  Kind kind() const { return kind_; }
  // The errno value for Kind::Os, nothing otherwise.
  std::optional<int> os_code() const;
  // "No such file or directory (os error 2)", or the fixed text.
  std::string to_string() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  IoError(Kind kind, int code, std::string text)
      : kind_(kind), code_(code), text_(std::move(text)) {}

  Kind kind_;
  int code_;
  std::string text_;
};

class CAPSIFT_API PgsError {
 public:
  // The members, in their fixed order.
  enum class Kind : std::uint8_t {
    Io,
    InvalidEbml,
    InvalidVint,
    InvalidMkv,
    InvalidTs,
    InvalidPgs,
    NoPgsTracks,
    TrackNotFound,
    UnknownFormat,
    EncodingError,
  };

  // Any OS error converts implicitly where a library function passes it on.
  PgsError(IoError io);  // NOLINT(google-explicit-constructor)

  static PgsError invalid_ebml(std::string message);
  static PgsError invalid_vint();
  static PgsError invalid_mkv(std::string message);
  static PgsError invalid_ts(std::string message);
  static PgsError invalid_pgs(std::string message);
  static PgsError no_pgs_tracks();
  static PgsError track_not_found(std::uint32_t track_id);
  static PgsError unknown_format();
  static PgsError encoding_error(std::string message);

  Kind kind() const { return kind_; }
  // The message payload of the text-carrying members; empty otherwise.
  const std::string& message() const { return message_; }
  std::uint32_t track_id() const { return track_id_; }
  // Only Io has a cause: the wrapped I/O error.
  const IoError* cause() const { return io_ ? &*io_ : nullptr; }

  // The complete message, e.g. "invalid PGS: unknown PGS segment type".
  std::string to_string() const;
  // Member name, with the payload in parentheses where there is one.
  std::string debug_string() const;

  friend bool operator==(const PgsError&, const PgsError&) = default;

 private:
  PgsError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  std::uint32_t track_id_ = 0;
  std::optional<IoError> io_;
};

template <class T>
using Result = std::expected<T, PgsError>;

// Shorthand for returning an error from a function that yields Result<T>.
inline std::unexpected<PgsError> fail(PgsError e) {
  return std::unexpected<PgsError>(std::move(e));
}

}  // namespace capsift
