// PGS segments in both framings: headed ("PG", PTS, DTS, type, size, as .sup
// files store them) and bare (type, size, as Matroska blocks and PES
// packets carry them), and whole display sets, so that fixtures read as
// what they are.
#pragma once

#include <cstdint>
#include <span>

#include "synth/bytes.hpp"

namespace capsift::synth {

inline constexpr std::uint8_t kPcs = 0x16, kWds = 0x17, kPds = 0x14, kOds = 0x15, kEnd = 0x80;

// One headed segment: "PG", PTS, DTS, type, size, payload.
inline Bytes sup_segment(std::uint8_t type, std::uint32_t pts,
                         std::span<const std::uint8_t> payload, std::uint32_t dts = 0) {
  Bytes out = {0x50, 0x47};
  put32(out, pts);
  put32(out, dts);
  out.push_back(type);
  put16(out, static_cast<unsigned>(payload.size()));
  append(out, payload);
  return out;
}

// A bare segment: type, u16 size, payload.
inline Bytes raw_segment(std::uint8_t type, std::span<const std::uint8_t> payload) {
  Bytes s;
  s.reserve(3 + payload.size());
  s.push_back(type);
  put16(s, static_cast<unsigned>(payload.size()));
  append(s, payload);
  return s;
}

// A PCS payload of 1920x1080 with the given state byte and `objects`
// composition objects (8 bytes each).
inline Bytes pcs_payload(std::uint8_t state = 0x80, std::uint8_t objects = 1) {
  Bytes p = {0x07, 0x80, 0x04, 0x38, 0x10, 0x00, 0x01, state, 0x00, 0x00, objects};
  for (std::uint8_t i = 0; i < objects; ++i) {
    append(p, Bytes{0x00, i, 0x00, 0x00, 0x00, 0x10, 0x00, 0x10});
  }
  return p;
}

// PCS, WDS, PDS, ODS (with `ods` as its payload), END, all at `pts`.
inline Bytes sup_display_set(std::uint32_t pts, const Bytes& ods = Bytes(8, 0xAA)) {
  Bytes out = sup_segment(kPcs, pts, pcs_payload(), pts);
  append(out,
         sup_segment(kWds, pts, Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x10}));
  append(out, sup_segment(kPds, pts, Bytes{0x00, 0x00, 0x00, 0x10, 0x80, 0x80, 0xFF}));
  append(out, sup_segment(kOds, pts, ods, pts));
  append(out, sup_segment(kEnd, pts, Bytes{}));
  return out;
}

}  // namespace capsift::synth
