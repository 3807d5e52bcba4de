// Writes a synthetic Blu-ray style M2TS file of at least the requested size
// for the whole-process benchmarks, packet by packet: a PAT and a PMT every
// 100 ms, a 24 fps video stream (one PES packet per frame of H.264 filler data,
// sized to reach the requested total), AC-3-sized audio frames every 32 ms, and two PGS
// streams (PIDs 0x1200 "eng" and 0x1201 "ger") of display sets spread evenly
// over the clip, alternating an epoch start (PCS, WDS, PDS, ODS of
// 2-12 KiB, END) and a clear (PCS, WDS, END). Every PGS segment is its own
// PES packet, as Blu-ray muxers write them. Time stamps start at 10 s.
// Deterministic for a given size. Prints the clip's duration and the number
// of display sets per stream.
//
//   make_big_m2ts <out.m2ts> [megabytes=2100] [display-sets-per-stream=1500]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "composition.hpp"
#include "synth/pgs.hpp"
#include "synth/ts.hpp"

namespace {

namespace ts = capsift::synth::ts;
using capsift::synth::Bytes;
using capsift::synth::raw_segment;

constexpr std::size_t kTs = ts::kPacket;
constexpr std::uint16_t kPmtPid = 0x0100;
constexpr std::uint16_t kVideoPid = 0x1011;
constexpr std::uint16_t kAudioPid = 0x1100;
constexpr std::uint16_t kPgsPids[2] = {0x1200, 0x1201};
constexpr std::uint64_t kStartPts = 900'000;  // 10 s
constexpr double kFps = 24000.0 / 1001.0;
constexpr std::uint64_t kAudioFrameTicks = 2'880;  // 32 ms
constexpr std::size_t kAudioFrameBytes = 768;
constexpr std::uint64_t kTableTicks = 9'000;  // 100 ms

struct Lcg {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

Bytes pat() {
  return ts::pat_section({{1, kPmtPid}});
}

Bytes pmt() {
  // The "HDMV" registration descriptor marks a Blu-ray stream, which tells
  // demuxers that stream type 0x90 is PGS.
  const Bytes hdmv = {0x05, 4, 'H', 'D', 'M', 'V'};
  return ts::pmt_section({{0x1B, kVideoPid, {}},
                          {0x81, kAudioPid, ts::language_descriptor("eng")},
                          {0x90, kPgsPids[0], ts::language_descriptor("eng")},
                          {0x90, kPgsPids[1], ts::language_descriptor("ger")}},
                         1, kVideoPid, hdmv);
}

// A PES header with a PTS for `length` bytes of payload.
Bytes pes_header(std::uint8_t stream_id, std::uint64_t pts, std::size_t length) {
  return ts::pes_header(stream_id, pts, std::nullopt, length);
}

class Writer {
 public:
  explicit Writer(std::FILE* out) : out_(out) { buffer_.reserve(kFlushSize); }
  ~Writer() { flush(); }

  // `pes` cut into packets on `pid`, the last one stuffed.
  void pes(std::uint16_t pid, const Bytes& head, std::span<const std::uint8_t> body) {
    std::size_t at = 0;
    const std::size_t total = head.size() + body.size();
    bool first = true;
    while (at < total) {
      const std::size_t take = std::min<std::size_t>(kTs - 4, total - at);
      std::uint8_t* p = packet(pid, first, take);
      for (std::size_t k = 0; k < take; ++k, ++at) {
        p[k] = at < head.size() ? head[at] : body[at - head.size()];
      }
      first = false;
    }
  }
  void table(std::uint16_t pid, const Bytes& sec) {
    std::uint8_t* p = packet(pid, true, kTs - 4);
    p[0] = 0;
    std::copy(sec.begin(), sec.end(), p + 1);
    std::fill(p + 1 + sec.size(), p + kTs - 4, 0xFF);
  }
  std::uint64_t written() const { return total_; }

 private:
  static constexpr std::size_t kFlushSize = 4 << 20;

  // Appends a packet header for a payload of `take` bytes (stuffing through
  // the adaptation field) and returns where the payload goes.
  std::uint8_t* packet(std::uint16_t pid, bool start, std::size_t take) {
    if (buffer_.size() + 192 > kFlushSize) flush();
    const std::size_t at = buffer_.size();
    buffer_.resize(at + 192);
    std::uint8_t* p = buffer_.data() + at;
    const auto arrival = static_cast<std::uint32_t>(total_ / 192 * 1000) & 0x3FFFFFFF;
    p[0] = static_cast<std::uint8_t>(arrival >> 24);
    p[1] = static_cast<std::uint8_t>(arrival >> 16);
    p[2] = static_cast<std::uint8_t>(arrival >> 8);
    p[3] = static_cast<std::uint8_t>(arrival);
    std::uint8_t& cc = counters_[pid];
    p[4] = 0x47;
    p[5] = static_cast<std::uint8_t>((start ? 0x40 : 0) | (pid >> 8));
    p[6] = static_cast<std::uint8_t>(pid);
    std::uint8_t* payload = p + 8;
    if (take == kTs - 4) {
      p[7] = static_cast<std::uint8_t>(0x10 | cc);
    } else {
      p[7] = static_cast<std::uint8_t>(0x30 | cc);
      const std::size_t af = kTs - 5 - take;
      p[8] = static_cast<std::uint8_t>(af);
      if (af > 0) {
        p[9] = 0x00;
        std::fill(p + 10, p + 9 + af, 0xFF);
      }
      payload = p + 9 + af;
    }
    cc = (cc + 1) & 0x0F;
    total_ += 192;
    return payload;
  }
  void flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }

  std::FILE* out_;
  Bytes buffer_;
  std::uint64_t total_ = 0;
  std::uint8_t counters_[8192] = {};
};

// One display set's segments, each to be sent as its own PES packet.
std::vector<Bytes> display_set(std::uint16_t number, bool show, Lcg& rng) {
  const Bytes wds = {0x01, 0x00, 0x00, 0x00, 0x03, 0x20, 0x03, 0x84, 0x00, 0x80};
  const Bytes pcs = capsift::bench::composition(number, show, 800, 900).to_bytes();
  std::vector<Bytes> out = {raw_segment(0x16, pcs), raw_segment(0x17, wds)};
  if (show) {
    Bytes pds = {0x00, 0x00};
    for (std::uint8_t i = 0; i < 16; ++i) pds.insert(pds.end(), {i, 0x80, 0x80, 0x80, 0xFF});
    out.push_back(raw_segment(0x14, pds));
    const std::size_t coded = 2048 + rng.next() % 10240;
    Bytes ods = {0x00, 0x00, 0x00, 0xC0};
    const std::size_t length = coded + 4;
    ods.insert(ods.end(),
               {static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length), 0x02, 0x00, 0x00, 0x80});
    for (std::size_t k = 0; k < coded; ++k) ods.push_back(static_cast<std::uint8_t>(rng.next()));
    out.push_back(raw_segment(0x15, ods));
  }
  out.push_back(raw_segment(0x80, {}));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_big_m2ts <out.m2ts> [megabytes=2100] [sets=1500]\n");
    return 1;
  }
  const std::uint64_t target = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2100) << 20;
  const std::uint64_t sets = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1500;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  // About 15 minutes at roughly 19 Mbit/s: the video frame size follows.
  const double seconds = 900.0;
  const auto frames = static_cast<std::uint64_t>(seconds * kFps);
  const std::size_t frame_bytes = static_cast<std::size_t>(target / frames) * 184 / 192;
  const std::uint64_t duration = static_cast<std::uint64_t>(seconds * 90'000);
  const std::uint64_t set_gap = duration / sets;

  Lcg rng;
  // Each frame is an H.264 access unit delimiter and one filler-data unit.
  Bytes frame(frame_bytes, 0xFF);
  const std::uint8_t frame_head[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x01, 0x0C};
  std::copy(std::begin(frame_head), std::end(frame_head), frame.begin());
  Bytes audio(kAudioFrameBytes, 0x0B);
  const Bytes pat_section = pat();
  const Bytes pmt_section = pmt();

  std::uint64_t total = 0;
  std::uint64_t sets_written[2] = {0, 0};
  {
    Writer w(out);
    std::uint64_t next_table = 0, next_audio = 0;
    std::uint64_t next_set[2] = {set_gap / 3, set_gap / 3 + set_gap / 2};
    for (std::uint64_t f = 0; f < frames || w.written() < target; ++f) {
      const auto t = static_cast<std::uint64_t>(static_cast<double>(f) * 90'000.0 / kFps);
      while (next_table <= t) {
        w.table(0x0000, pat_section);
        w.table(kPmtPid, pmt_section);
        next_table += kTableTicks;
      }
      while (next_audio <= t) {
        w.pes(kAudioPid, pes_header(0xBD, kStartPts + next_audio, audio.size()), audio);
        next_audio += kAudioFrameTicks;
      }
      for (int s = 0; s < 2; ++s) {
        while (next_set[s] <= t && sets_written[s] < sets) {
          const bool show = sets_written[s] % 2 == 0;
          for (const Bytes& segment :
               display_set(static_cast<std::uint16_t>(sets_written[s]), show, rng)) {
            w.pes(kPgsPids[s], pes_header(0xBD, kStartPts + next_set[s], segment.size()), segment);
          }
          ++sets_written[s];
          next_set[s] += set_gap;
        }
      }
      // A little variation in frame size, as an encoder's would have.
      const std::size_t size = frame_bytes - rng.next() % (frame_bytes / 8 + 1);
      w.pes(kVideoPid, pes_header(0xE0, kStartPts + t, size), std::span(frame).first(size));
    }
    total = w.written();
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("bytes %llu\nduration-ms %.3f\nsets %llu %llu\n",
              static_cast<unsigned long long>(total), static_cast<double>(duration) / 90.0,
              static_cast<unsigned long long>(sets_written[0]),
              static_cast<unsigned long long>(sets_written[1]));
  return 0;
}
