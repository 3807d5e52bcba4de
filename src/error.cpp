#include "capsift/error.hpp"

#include <cstring>

namespace capsift {

IoError IoError::from_errno(int code) {
  return IoError(Kind::Os, code, {});
}
IoError IoError::unexpected_eof(std::string text) {
  return IoError(Kind::UnexpectedEof, 0, std::move(text));
}
IoError IoError::invalid_data(std::string text) {
  return IoError(Kind::InvalidData, 0, std::move(text));
}

std::optional<int> IoError::os_code() const {
  if (kind_ == Kind::Os) return code_;
  return std::nullopt;
}

std::string IoError::to_string() const {
  if (kind_ != Kind::Os) return text_;
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  const char* text = strerror_r(code_, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(code_) + ")";
}

PgsError::PgsError(IoError io) : kind_(Kind::Io), io_(std::move(io)) {}

PgsError PgsError::invalid_ebml(std::string m) {
  return {Kind::InvalidEbml, std::move(m)};
}
PgsError PgsError::invalid_vint() {
  return {Kind::InvalidVint, {}};
}
PgsError PgsError::invalid_mkv(std::string m) {
  return {Kind::InvalidMkv, std::move(m)};
}
PgsError PgsError::invalid_ts(std::string m) {
  return {Kind::InvalidTs, std::move(m)};
}
PgsError PgsError::invalid_pgs(std::string m) {
  return {Kind::InvalidPgs, std::move(m)};
}
PgsError PgsError::no_pgs_tracks() {
  return {Kind::NoPgsTracks, {}};
}
PgsError PgsError::track_not_found(std::uint32_t track_id) {
  PgsError e(Kind::TrackNotFound, {});
  e.track_id_ = track_id;
  return e;
}
PgsError PgsError::unknown_format() {
  return {Kind::UnknownFormat, {}};
}
PgsError PgsError::encoding_error(std::string m) {
  return {Kind::EncodingError, std::move(m)};
}

std::string PgsError::to_string() const {
  switch (kind_) {
    case Kind::Io:
      return "I/O error: " + io_->to_string();
    case Kind::InvalidEbml:
      return "invalid EBML: " + message_;
    case Kind::InvalidVint:
      return "malformed EBML VINT";
    case Kind::InvalidMkv:
      return "invalid MKV: " + message_;
    case Kind::InvalidTs:
      return "invalid TS: " + message_;
    case Kind::InvalidPgs:
      return "invalid PGS: " + message_;
    case Kind::NoPgsTracks:
      return "no PGS tracks found";
    case Kind::TrackNotFound:
      return "track " + std::to_string(track_id_) + " not found";
    case Kind::UnknownFormat:
      return "unknown container format";
    case Kind::EncodingError:
      return "encoding error: " + message_;
  }
  return {};
}

std::string PgsError::debug_string() const {
  switch (kind_) {
    case Kind::Io:
      return "Io(" + io_->to_string() + ")";
    case Kind::InvalidEbml:
      return "InvalidEbml(" + message_ + ")";
    case Kind::InvalidVint:
      return "InvalidVint";
    case Kind::InvalidMkv:
      return "InvalidMkv(" + message_ + ")";
    case Kind::InvalidTs:
      return "InvalidTs(" + message_ + ")";
    case Kind::InvalidPgs:
      return "InvalidPgs(" + message_ + ")";
    case Kind::NoPgsTracks:
      return "NoPgsTracks";
    case Kind::TrackNotFound:
      return "TrackNotFound(" + std::to_string(track_id_) + ")";
    case Kind::UnknownFormat:
      return "UnknownFormat";
    case Kind::EncodingError:
      return "EncodingError(" + message_ + ")";
  }
  return {};
}

}  // namespace capsift
