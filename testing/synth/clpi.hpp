// Byte builders for Blu-ray clip information files (.clpi): the header, a
// SequenceInfo with the clip's presentation start and end, and a
// ProgramInfo with its streams, laid out as m2ts/clpi.hpp reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "synth/bytes.hpp"

namespace capsift::synth::clpi {

using synth::append;
using synth::Bytes;
using synth::put16;
using synth::put32;

// SequenceInfo with one ATC and one STC sequence (26 bytes); times in the
// file's 45 kHz units.
inline Bytes sequence_info(std::uint32_t start, std::uint32_t end, std::uint8_t atc = 1,
                           std::uint8_t stc = 1) {
  Bytes s;
  put32(s, 22);  // length
  s.push_back(0);
  s.push_back(atc);
  put32(s, 0);  // SPN_ATC_start
  s.push_back(stc);
  s.push_back(0);  // offset STC id
  put16(s, 0x1011);
  put32(s, 0);  // SPN_STC_start
  put32(s, start);
  put32(s, end);
  return s;
}

// A stream entry: PID, coding-info length, coding info.
inline Bytes stream_entry(std::uint16_t pid, const Bytes& coding) {
  Bytes e;
  put16(e, pid);
  e.push_back(static_cast<std::uint8_t>(coding.size()));
  append(e, coding);
  return e;
}

inline Bytes graphics(std::string_view code, std::uint8_t type = 0x90) {
  Bytes c = {type};
  c.insert(c.end(), code.begin(), code.end());
  c.push_back(0);
  return c;
}

inline Bytes program_sequence(const std::vector<Bytes>& streams,
                              const std::vector<Bytes>& groups = {}) {
  Bytes s;
  put32(s, 0);  // SPN_program_sequence_start
  put16(s, 0x0100);
  s.push_back(static_cast<std::uint8_t>(streams.size()));
  s.push_back(static_cast<std::uint8_t>(groups.size()));
  for (const Bytes& e : streams) append(s, e);
  for (const Bytes& g : groups) append(s, g);
  return s;
}

inline Bytes group(std::size_t length) {
  Bytes g = {0};
  put16(g, static_cast<unsigned>(length));
  g.resize(3 + length, 0xEE);
  return g;
}

// ProgramInfo: length, reserved byte (left out when `reserved` is false, as
// some writers do), count, sequences.
inline Bytes program_info(const std::vector<Bytes>& sequences, bool reserved = true) {
  Bytes body;
  if (reserved) body.push_back(0);
  body.push_back(static_cast<std::uint8_t>(sequences.size()));
  for (const Bytes& s : sequences) append(body, s);
  Bytes p;
  put32(p, static_cast<std::uint32_t>(body.size()));
  append(p, body);
  return p;
}

// A clip information file: 40-byte header, SequenceInfo at 40, ProgramInfo
// right after it.
inline Bytes clpi_file(const Bytes& seq, const Bytes& prog) {
  Bytes f = {'H', 'D', 'M', 'V', '0', '2', '0', '0'};
  put32(f, 40);
  put32(f, static_cast<std::uint32_t>(40 + seq.size()));
  f.resize(40, 0);
  append(f, seq);
  append(f, prog);
  return f;
}

// The clip information of a clip whose presentation runs from `start` to
// `end` (90 kHz ticks, as PES time stamps count; stored at 45 kHz), with
// the PGS streams `pids`, no languages.
inline Bytes clip_info(std::uint64_t start, std::uint64_t end,
                       const std::vector<std::uint16_t>& pids) {
  std::vector<Bytes> streams;
  for (const std::uint16_t pid : pids) streams.push_back(stream_entry(pid, {0x90}));
  return clpi_file(
      sequence_info(static_cast<std::uint32_t>(start / 2), static_cast<std::uint32_t>(end / 2)),
      program_info({program_sequence(streams)}));
}

}  // namespace capsift::synth::clpi
