// Finding where to start reading a file for a start time, shared by the
// .sup, Matroska and transport-stream readers, which declare it on their
// demuxer entry (lib/seek_start.hpp).
//
// Each container supplies only a probe: given a byte offset, it finds the
// first unit it can recognise from there (a segment header, a Cluster, a
// packet with a time stamp) and says whether that unit lies before the start
// time. The search itself knows nothing of formats. It begins from a guess
// interpolated between the file's first and last time stamps (bytes are
// assumed to spread evenly over time) and bisects the bracket [lo, hi]
// between an offset known to be early enough and the guess, keeping the
// furthest probe that was still before the start. The caller then backs off
// from that offset by its own margin, so that display sets starting a little
// earlier are still met; anything read too early is dropped by the
// Extractor's time filter, so the search only has to land early enough.
//
// Time stamps need not rise monotonically through the file: the search
// never relies on it for correctness of the result's lower bound (it is
// never before `lo`), only for how close to the start it lands.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "capsift/ticks.hpp"

namespace capsift::seek {

// The probe budget and window the Matroska and transport-stream searches
// share: each probe reads at most kProbeWindow bytes, at most kMaxProbes of
// them, and the bisection stops once the bracket is narrower than
// kResolution, which is also how far reading backs off from the best probe.
// 20 probes halve any file up to 2 TiB down to the resolution.
inline constexpr int kMaxProbes = 20;
inline constexpr std::uint64_t kProbeWindow = 512 * 1024;
inline constexpr std::uint64_t kResolution = 2 * 1024 * 1024;

// A double as an unsigned count, bounded (capsift/ticks.hpp).
using capsift::saturating_u64;

// `offset` moved back by `margin`, stopping at 0.
constexpr std::uint64_t back_off(std::uint64_t offset, std::uint64_t margin) {
  return offset > margin ? offset - margin : 0;
}

// The share `part / whole` of `span` bytes (`whole` > 0), as the search's
// first guess; saturates when the share exceeds 1 far enough to overflow.
std::uint64_t interpolate(std::uint64_t span, std::uint64_t part, std::uint64_t whole);

// What a probe found at an offset.
struct ProbeResult {
  enum class Verdict : std::uint8_t {
    Before,     // a unit before the start time: reading may start at `resume`
    NotBefore,  // a unit at or after the start time, or nothing recognisable
    Stop,       // the file cannot be read there: the search ends as it stands
  };
  Verdict verdict = Verdict::NotBefore;
  std::uint64_t resume = 0;  // where reading would start, for Before

  static constexpr ProbeResult before(std::uint64_t resume) { return {Verdict::Before, resume}; }
  static constexpr ProbeResult not_before() { return {Verdict::NotBefore, 0}; }
  static constexpr ProbeResult stop() { return {Verdict::Stop, 0}; }
};

struct SearchBracket {
  std::uint64_t lo = 0;  // known early enough; never probed
  std::uint64_t hi = 0;  // the interpolated guess, or the end when it lies beyond
  // Probed once before bisecting (when set); a Before there ends the search
  // at once.
  std::optional<std::uint64_t> guess = std::nullopt;
  // The bisection goes on while hi - lo is at least this (> 0)...
  std::uint64_t resolution = kResolution;
  // ...and at most this many probes have been made in it.
  int max_probes = kMaxProbes;
};

// Where the furthest probe that found a unit before the start said reading
// may resume; nothing when no probe did (the caller starts at `lo`) or when
// hi <= lo. `probe` is called as ProbeResult(std::uint64_t offset) with
// offsets strictly between lo and hi, or at the guess.
template <class Probe>
std::optional<std::uint64_t> start_offset(const SearchBracket& bracket, Probe&& probe) {
  using Verdict = ProbeResult::Verdict;
  if (bracket.hi <= bracket.lo) return std::nullopt;
  if (bracket.guess) {
    const ProbeResult at_guess = probe(*bracket.guess);
    if (at_guess.verdict == Verdict::Before) return at_guess.resume;
    if (at_guess.verdict == Verdict::Stop) return std::nullopt;
  }
  std::uint64_t lo = bracket.lo;
  std::uint64_t hi = bracket.hi;
  std::optional<std::uint64_t> best;
  for (int k = 0; k < bracket.max_probes && hi > lo && hi - lo >= bracket.resolution; ++k) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const ProbeResult found = probe(mid);
    if (found.verdict == Verdict::Stop) break;
    if (found.verdict == Verdict::Before) {
      lo = mid;
      best = found.resume;
    } else {
      hi = mid;
    }
  }
  return best;
}

// A container's search for one start time: where to probe, the probe, and
// how reading begins from what it found.
struct StartSearch {
  SearchBracket bracket;
  // Whether the first unit recognisable from an offset lies before the start
  // time (FFmpeg's read_timestamp, compared with the start).
  std::function<ProbeResult(std::uint64_t offset)> probe;
  // Reading begins this far before where the furthest Before said it may
  // resume (bracket.lo when none did), at a multiple of `align` (a packet's
  // size), and never before bracket.lo.
  std::uint64_t margin = kResolution;
  std::uint64_t align = 1;
  // Places the reading at the offset the search chose.
  std::function<void(std::uint64_t offset)> begin;
};

// The search run: the offset `search.begin` is given.
std::uint64_t begin_offset(const StartSearch& search);

}  // namespace capsift::seek
