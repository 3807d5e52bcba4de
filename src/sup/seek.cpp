// Seeking a .sup file to a start time.
//
// The landing offset is interpolated between the first and the last time
// stamp of the file and moved back by a margin; a scan then finds the next
// segment header. Run-length bitmap data can hold the bytes "PG" (two single
// pixels of palette entries 0x50 and 0x47), so a candidate header counts only
// when its type code is known and the segments after it start with "PG" and
// a known type code too, or it ends exactly at the end of the file.
//
// Interpolation assumes bytes spread evenly over time. Where they do not,
// the landing point can fall after display sets that are due; so the first
// PCS after the landing point is checked, and when it is already at or after
// the start time, the landing point is searched again between the file start
// and the overshooting offset, by the search all containers share
// (seek/start_search.hpp) with the scan above as its probe. Display sets
// before the start are dropped by the Extractor's own filter; the seek only
// has to land early enough.
#include <algorithm>
#include <vector>

#include "capsift/ticks.hpp"
#include "pgs/segment_header.hpp"
#include "seek/start_search.hpp"
#include "sup/stream.hpp"

namespace capsift::sup {
namespace {

using pgs::HeaderBytes;
using pgs::read_header_fields;
using pgs::starts_with_magic;

// Whether the header bytes start with "PG" and carry a known type code.
bool plausible_header(HeaderBytes header) {
  return starts_with_magic(header) && segment_type_from_code(header[10]).has_value();
}

// The tail read for the last time stamp: one maximal segment plus header.
constexpr std::uint64_t kTailBytes = 65'536;
// The landing point lies 1% of the file, at most this much, before the
// interpolated offset.
constexpr std::uint64_t kMaxMargin = 2'097'152;
// The resynchronising scan reads this much at a time; a real header lies
// within every 65 548 bytes of a well-formed file.
constexpr std::size_t kResyncWindow = 65'536;
// A candidate header counts when it and the two headers after it are
// plausible; "PG" plus a valid type code occurs in bitmap data by chance,
// three such headers each where the previous segment ends practically never.
constexpr std::size_t kChainHeaders = 3;
// The search after an overshoot goes on while the bracket is wider than
// this; it has no probe budget of its own, as halving any 64-bit bracket
// down to this width takes fewer than kMaxBisections probes.
constexpr std::uint64_t kSearchResolution = 65'536;
constexpr int kMaxBisections = 64;

// The PTS of the last header of the file, from its tail: the header that
// ends the longest chain of headers (each starting where the previous
// segment ends) that runs exactly to the end of `bytes`. "PG" pairs inside
// payload data start chains too, but such a chain soon breaks, or merges
// with the real one and so ends at the same header. One pass, right to left.
std::optional<std::uint32_t> last_chained_pts(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n < kPgsHeaderSize) return std::nullopt;
  struct Chain {
    std::uint32_t hops = 0;  // 0: no chain from here reaches the end
    std::uint32_t last_pts = 0;
  };
  std::vector<Chain> chain(n + 1);
  Chain best;
  for (std::size_t i = n - kPgsHeaderSize + 1; i-- > 0;) {
    const HeaderBytes bytes_at(bytes.subspan(i).first<kPgsHeaderSize>());
    if (!plausible_header(bytes_at)) continue;
    const auto header = read_header_fields(bytes_at);
    const std::size_t next = i + kPgsHeaderSize + header.size;
    if (next == n) {
      chain[i] = {1, header.pts};
    } else if (next < n && chain[next].hops != 0) {
      chain[i] = {chain[next].hops + 1, chain[next].last_pts};
    }
    if (chain[i].hops > best.hops) best = chain[i];
  }
  if (best.hops == 0) return std::nullopt;
  return best.last_pts;
}

}  // namespace

struct SupDemuxer::Probe {
  std::uint64_t header_offset;   // where reading would start
  std::optional<double> pcs_ms;  // pts_ms of the first PCS from there, if any
};

std::optional<std::uint32_t> find_last_sup_pts(std::span<const std::uint8_t> bytes) {
  std::optional<std::uint32_t> last;
  std::size_t i = 0;
  while (bytes.size() >= kPgsHeaderSize && i <= bytes.size() - kPgsHeaderSize) {
    if (starts_with_magic(bytes.subspan(i))) {
      const auto header = read_header_fields(bytes.subspan(i).first<kPgsHeaderSize>());
      last = header.pts;
      i += kPgsHeaderSize + header.size;
    } else {
      ++i;
    }
  }
  return last;
}

namespace {

// Whether the header at `at` starts a plausible chain: it and the next
// headers, kChainHeaders in all, each start with "PG" and carry a known type
// code, each following where the previous segment ends, unless the chain
// reaches the end of the file exactly first. Headers inside `window` (which
// starts at file offset `base`) are checked in memory, others through the
// reader.
bool plausible_chain(std::span<const std::uint8_t> window, std::uint64_t base, std::uint64_t at,
                     io::SeekBufReader& reader, std::uint64_t file_size) {
  for (std::size_t k = 0; k < kChainHeaders; ++k) {
    if (at == file_size) return true;
    if (at + kPgsHeaderSize > file_size) return false;
    std::uint8_t copy[kPgsHeaderSize];
    std::span<const std::uint8_t, kPgsHeaderSize> header(copy);
    if (at >= base && at + kPgsHeaderSize <= base + window.size()) {
      header = window.subspan(static_cast<std::size_t>(at - base)).first<kPgsHeaderSize>();
    } else if (!reader.seek_to(at) || !reader.read_exact(copy)) {
      return false;
    }
    if (!plausible_header(header)) return false;
    at += kPgsHeaderSize + read_header_fields(header).size;
  }
  return true;
}

}  // namespace

bool resync_to_segment(io::SeekBufReader& reader, std::uint64_t file_size) {
  std::vector<std::uint8_t> window(kResyncWindow);
  std::uint64_t base = reader.position();
  while (base < file_size) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kResyncWindow, file_size - base));
    const auto bytes = std::span(window).first(n);
    if (reader.position() != base && !reader.seek_to(base)) return false;
    if (!reader.read_exact(bytes)) return false;
    const bool last_window = base + n == file_size;
    std::size_t i = 0;
    for (; i < n; ++i) {
      if (bytes[i] != kPgMagic >> 8) continue;
      if (i + kPgsHeaderSize > n) break;  // look again with the header in the next window
      if (!plausible_header(bytes.subspan(i).first<kPgsHeaderSize>())) continue;
      if (plausible_chain(bytes, base, base + i, reader, file_size)) {
        return static_cast<bool>(reader.seek_to(base + i));
      }
    }
    if (last_window) return false;
    base += i;
  }
  return false;
}

// Lands at `offset`, finds the next header and the time of the first PCS
// from there, and leaves the reader on that header. Nothing when no header
// is found.
std::optional<SupDemuxer::Probe> SupDemuxer::probe(std::uint64_t offset, std::uint64_t file_size) {
  if (!reader_.seek_to(offset) || !resync_to_segment(reader_, file_size)) return std::nullopt;
  Probe found{reader_.position(), std::nullopt};
  for (;;) {
    std::uint8_t bytes[kPgsHeaderSize];
    auto got = reader_.try_read_exact(bytes);
    if (!got || !*got || !starts_with_magic(bytes)) break;
    const auto header = read_header_fields(bytes);
    if (header.type_code == static_cast<std::uint8_t>(SegmentType::Pcs)) {
      found.pcs_ms = static_cast<double>(header.pts) / 90.0;
      break;
    }
    if (!reader_.skip(header.size)) break;
  }
  if (!reader_.seek_to(found.header_offset)) return std::nullopt;
  return found;
}

seek::StartSearch SupDemuxer::search_near(double start_ms, std::uint64_t file_size,
                                          std::uint32_t first_pts, std::uint32_t last_pts) {
  const std::uint64_t target = ms_to_ticks(start_ms);
  const std::uint64_t estimate = seek::interpolate(
      file_size, target > first_pts ? target - first_pts : 0, last_pts - first_pts);
  const std::uint64_t landing = seek::back_off(estimate, std::min(file_size / 100, kMaxMargin));

  // Early enough when the first PCS from the offset is still before the
  // start time: every display set skipped lies before it in the file.
  // The landing point itself is tried first; after an overshoot the search
  // bisects between the file start and it.
  // Reading begins at the header the probe found, without a margin.
  return seek::StartSearch{
      .bracket = {.lo = 0,
                  .hi = std::min(landing, file_size),
                  .guess = landing,
                  .resolution = kSearchResolution + 1,
                  .max_probes = kMaxBisections},
      .probe =
          [this, file_size, start_ms](std::uint64_t offset) {
            const auto p = probe(offset, file_size);
            if (p && p->pcs_ms && *p->pcs_ms < start_ms) {
              return seek::ProbeResult::before(p->header_offset);
            }
            return seek::ProbeResult::not_before();
          },
      .margin = 0,
      .begin = [this](std::uint64_t offset) { (void)reader_.seek_to(offset); }};
}

std::optional<seek::StartSearch> SupDemuxer::start_search(double start_ms) {
  if (started_ || done_) return std::nullopt;
  const auto fall_back = [this] {
    if (reader_.position() != 0) (void)reader_.seek_to(0);
    return std::nullopt;
  };
  if (!file_size_ || *file_size_ < kPgsHeaderSize) return std::nullopt;
  const std::uint64_t size = *file_size_;

  if (reader_.position() != 0 && !reader_.seek_to(0)) return fall_back();
  std::uint8_t first[kPgsHeaderSize];
  if (!reader_.read_exact(first) || !starts_with_magic(first)) return fall_back();
  const std::uint32_t first_pts = read_header_fields(first).pts;

  const std::uint64_t tail_start = size > kTailBytes ? size - kTailBytes : 0;
  if (!reader_.seek_to(tail_start)) return fall_back();
  auto tail = reader_.read_bytes(static_cast<std::size_t>(size - tail_start));
  if (!tail) return fall_back();
  // A complete file's tail has one chain of headers ending at its last
  // byte; a plain walk can be led astray by "PG" inside payload data.
  auto last_pts = last_chained_pts(*tail);
  if (!last_pts) last_pts = find_last_sup_pts(*tail);
  if (!last_pts || *last_pts <= first_pts) return fall_back();

  return search_near(start_ms, size, first_pts, *last_pts);
}

}  // namespace capsift::sup
