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

// A composition object as a PCS places it: flags as written (0x80 cropped,
// then the crop rectangle 1, 2, 3, 4 follows; 0x40 forced).
struct PcsObject {
  std::uint16_t id = 0;
  std::uint8_t window = 0;
  std::uint8_t flags = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
};

inline Bytes pcs_with(std::uint16_t width, std::uint16_t height, std::uint8_t frame_rate,
                      std::uint8_t state, std::span<const PcsObject> objects) {
  Bytes p;
  put16(p, width);
  put16(p, height);
  p.push_back(frame_rate);
  put16(p, 7);  // composition number
  append(p, Bytes{state, 0x00, 0x00, static_cast<std::uint8_t>(objects.size())});
  for (const PcsObject& o : objects) {
    put16(p, o.id);
    append(p, Bytes{o.window, o.flags});
    put16(p, o.x);
    put16(p, o.y);
    if (o.flags & 0x80) append(p, Bytes{0, 1, 0, 2, 0, 3, 0, 4});
  }
  return p;
}

struct WdsWindow {
  std::uint8_t id = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

inline Bytes wds_with(std::span<const WdsWindow> windows) {
  Bytes p = {static_cast<std::uint8_t>(windows.size())};
  for (const WdsWindow& w : windows) {
    p.push_back(w.id);
    put16(p, w.x);
    put16(p, w.y);
    put16(p, w.width);
    put16(p, w.height);
  }
  return p;
}

// A complete ODS of `width` x `height` with `rle` as its coded data (not
// checked against the size).
inline Bytes ods_with(std::uint16_t id, std::uint16_t width, std::uint16_t height,
                      const Bytes& rle) {
  Bytes p;
  put16(p, id);
  append(p, Bytes{0x00, 0xC0});
  const auto length = static_cast<std::uint32_t>(rle.size() + 4);
  append(p, Bytes{static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
                  static_cast<std::uint8_t>(length)});
  put16(p, width);
  put16(p, height);
  append(p, rle);
  return p;
}

}  // namespace capsift::synth
