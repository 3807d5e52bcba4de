#include "sup/stream.hpp"

#include <gtest/gtest.h>

#include "lib/seek_start.hpp"
#include "sup/demuxer.hpp"
#include "support/temp_file.hpp"
#include "synth/pgs.hpp"

namespace capsift::sup {
namespace {

using synth::append;
using synth::Bytes;
using synth::sup_display_set;
using synth::sup_segment;
using test::TempFile;

// A reader over `bytes`, which must outlive it.
SupDemuxer open_state(const Bytes& bytes) {
  return SupDemuxer(io::SeekBufReader::over_bytes(bytes));
}

struct Drained {
  std::vector<std::uint64_t> pts;
  std::optional<std::string> error;
};

// Every display set's PTS, then the error if one ended the stream; checks
// that nothing follows the end.
Drained drain(SupDemuxer& s) {
  Drained d;
  while (auto item = s.next_display_set()) {
    if (!*item) {
      d.error = item->error().to_string();
      break;
    }
    EXPECT_EQ((*item)->track_id, 0u);
    EXPECT_EQ((*item)->container, ContainerFormat::Sup);
    EXPECT_FALSE((*item)->language.has_value());
    d.pts.push_back((*item)->display_set.pts);
  }
  EXPECT_FALSE(s.next_display_set().has_value());
  return d;
}

TEST(SupDemuxer, ReadsDisplaySetsInFileOrder) {
  Bytes file = sup_display_set(90'000);
  append(file, sup_display_set(180'000));
  auto s = open_state(file);
  const auto d = drain(s);
  EXPECT_EQ(d.pts, (std::vector<std::uint64_t>{90'000, 180'000}));
  EXPECT_FALSE(d.error);
  EXPECT_EQ(s.bytes_read(), file.size());
}

TEST(SupDemuxer, EndsAndFailures) {
  const Bytes one = sup_display_set(900);
  Bytes no_end = one;
  append(no_end, sup_segment(synth::kPcs, 1800, synth::pcs_payload()));
  Bytes cut_header = one;
  append(cut_header, Bytes{0x50, 0x47, 0, 0, 0});
  Bytes cut_payload = one;
  Bytes ods = sup_segment(synth::kOds, 1, Bytes(100, 1));
  ods.resize(63);
  append(cut_payload, ods);
  Bytes bad_magic = one;
  append(bad_magic, Bytes{'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0x16, 0, 0});
  Bytes bad_type = one;
  append(bad_type, sup_segment(0x81, 0, Bytes{}));
  // A 65 535-byte payload announced in a file that has 3 bytes left.
  Bytes huge = one;
  append(huge, Bytes{0x50, 0x47, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0xFF, 0xFF, 1, 2, 3});

  struct Case {
    const char* name;
    Bytes file;
    std::size_t sets;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"empty", {}, 0, std::nullopt},
      {"last set without END", no_end, 2, std::nullopt},
      {"cut in a header", cut_header, 1, "I/O error: unexpected EOF in middle of read"},
      {"cut in a payload", cut_payload, 1, "I/O error: failed to fill whole buffer"},
      {"payload larger than the file", huge, 1, "I/O error: failed to fill whole buffer"},
      {"bad magic", bad_magic, 1, "invalid PGS: expected PG magic (0x5047), got 0x4142"},
      {"unknown type", bad_type, 1, "invalid PGS: unknown segment type 0x81"},
  };
  for (const auto& c : cases) {
    auto s = open_state(c.file);
    const auto d = drain(s);
    EXPECT_EQ(d.pts.size(), c.sets) << c.name;
    EXPECT_EQ(d.error, c.error) << c.name;
  }
}

TEST(FindLastSupPts, WalksHeadersAndSkipsPayloads) {
  EXPECT_FALSE(find_last_sup_pts(Bytes(12, 0x50)));
  Bytes tail = {0x00, 0x12, 0x34};  // the end of an earlier payload
  append(tail, sup_segment(synth::kPds, 7, Bytes{0x50, 0x47, 0x50, 0x47}));
  append(tail, sup_segment(synth::kEnd, 9, Bytes{}));
  EXPECT_EQ(find_last_sup_pts(tail), 9u);
  // A header whose payload runs past the buffer still counts.
  Bytes cut = sup_segment(synth::kOds, 11, Bytes(40, 0));
  cut.resize(20);
  EXPECT_EQ(find_last_sup_pts(cut), 11u);
}

TEST(CountDisplaySets, CountsEndsAndPcsKinds) {
  Bytes file = sup_segment(synth::kPcs, 1, synth::pcs_payload(0x80, 0));
  append(file, sup_segment(synth::kEnd, 1, Bytes{}));
  append(file, sup_segment(synth::kPcs, 2, synth::pcs_payload(0x80, 2)));
  append(file, sup_segment(synth::kOds, 2, Bytes(500, 0x50)));
  append(file, sup_segment(synth::kEnd, 2, Bytes{}));
  TempFile ok(file);
  EXPECT_EQ(count_display_sets(ok.path()), (SupCounts{2, 1, 1}));

  // A file cut inside a segment is counted up to the cut: the display sets
  // a reader yields before it fails.
  for (const std::size_t keep : {5, 13 + 5}) {
    Bytes cut = file;
    append(cut, sup_segment(synth::kPcs, 3, synth::pcs_payload(0x80, 1)));
    cut.resize(file.size() + keep);
    TempFile truncated(cut);
    EXPECT_EQ(count_display_sets(truncated.path()), (SupCounts{2, 1, 1})) << keep;
  }
  // A display set whose END never came counts once the file ends after a
  // whole segment; one whose PCS state is unreadable never does.
  Bytes open = file;
  append(open, sup_segment(synth::kPcs, 3, synth::pcs_payload(0x40, 1)));
  append(open, sup_segment(synth::kOds, 3, Bytes(20, 0)));
  TempFile no_end(open);
  EXPECT_EQ(count_display_sets(no_end.path()), (SupCounts{3, 2, 1}));
  Bytes unreadable = file;
  append(unreadable, sup_segment(synth::kPcs, 3, synth::pcs_payload(0xC0, 1)));
  TempFile bad_state(unreadable);
  EXPECT_EQ(count_display_sets(bad_state.path()), (SupCounts{2, 2, 1}));

  TempFile small_pcs(sup_segment(synth::kPcs, 1, Bytes(10, 0)));
  EXPECT_EQ(count_display_sets(small_pcs.path()).error().to_string(),
            "invalid PGS: PCS payload too small: 10 bytes");

  TempFile bad_type(sup_segment(0x42, 1, Bytes{}));
  EXPECT_EQ(count_display_sets(bad_type.path()).error().to_string(),
            "invalid PGS: unknown segment type 0x42");
  EXPECT_EQ(count_display_sets("/nonexistent/x.sup").error().to_string(),
            "I/O error: No such file or directory (os error 2)");
}

// A file of `n` display sets one second apart, from 10 s on, each with an
// ODS payload of `ods` bytes.
Bytes evenly_spaced(std::size_t n, const Bytes& ods) {
  Bytes file;
  for (std::size_t i = 0; i < n; ++i) {
    append(file, sup_display_set(static_cast<std::uint32_t>(900'000 + 90'000 * i), ods));
  }
  return file;
}

// The PTS values a reader delivers at or after `start_ms` (the Extractor's
// filter) after the start search.
std::vector<std::uint64_t> seek_and_filter(const Bytes& f, double start_ms,
                                           std::uint64_t* position = nullptr) {
  auto s = open_state(f);
  lib::seek_start(kSupDemuxer, s, start_ms);
  if (position) *position = s.reader().position();
  std::vector<std::uint64_t> kept;
  for (auto pts : drain(s).pts) {
    if (static_cast<double>(pts) / 90.0 >= start_ms) kept.push_back(pts);
  }
  return kept;
}

std::vector<std::uint64_t> expected_from(std::size_t n, double start_ms) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t pts = 900'000 + 90'000 * i;
    if (static_cast<double>(pts) / 90.0 >= start_ms) out.push_back(pts);
  }
  return out;
}

TEST(SupSeek, StaysAtTheStartWhenThereIsNothingToSkip) {
  const Bytes f = evenly_spaced(50, Bytes(300, 0xAA));
  for (const double start : {0.0, 5'000.0, -1.0}) {
    std::uint64_t position = 99;
    EXPECT_EQ(seek_and_filter(f, start, &position), expected_from(50, start));
    EXPECT_EQ(position, 0u) << start;
  }
  const Bytes tiny = Bytes{0x50, 0x47, 0, 0};
  auto s = open_state(tiny);
  lib::seek_start(kSupDemuxer, s, 1000.0);
  EXPECT_EQ(s.reader().position(), 0u);

  Bytes same_time = sup_display_set(900);
  append(same_time, sup_display_set(900));
  auto t = open_state(same_time);
  lib::seek_start(kSupDemuxer, t, 1000.0);
  EXPECT_EQ(t.reader().position(), 0u);
}

TEST(SupSeek, LandsOnARealHeaderAndReadsLittle) {
  const Bytes file = evenly_spaced(400, Bytes(2000, 0x50));  // 0x50 right before each END header
  for (const double start : {60'000.0, 200'500.0, 400'000.0, 409'000.0, 500'000.0}) {
    auto s = open_state(file);
    lib::seek_start(kSupDemuxer, s, start);
    std::vector<std::uint64_t> kept;
    auto d = drain(s);
    EXPECT_FALSE(d.error) << start;
    for (auto pts : d.pts) {
      if (static_cast<double>(pts) / 90.0 >= start) kept.push_back(pts);
    }
    EXPECT_EQ(kept, expected_from(400, start)) << start;
  }
  // Seeking to the middle reads the second half, the tail and one scan
  // window, not the first half.
  auto s = open_state(file);
  lib::seek_start(kSupDemuxer, s, 210'000.0);
  drain(s);
  EXPECT_LT(s.bytes_read(), file.size() / 2 + 3 * 65'536);
}

// Run-length data may hold "PG" followed by a valid type code; a scan that
// took the first "PG" would read a bogus segment and fail.
TEST(SupSeek, PgInsidePayloadIsNotTakenForAHeader) {
  Bytes ods;
  while (ods.size() < 3000)
    append(ods, Bytes{0x50, 0x47, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0x01, 0x00});
  const Bytes f = evenly_spaced(300, ods);
  for (double start = 20'000.0; start < 310'000.0; start += 37'000.0) {
    auto s = open_state(f);
    lib::seek_start(kSupDemuxer, s, start);
    const auto d = drain(s);
    EXPECT_FALSE(d.error) << start << ": " << d.error.value_or("");
    std::vector<std::uint64_t> kept;
    for (auto pts : d.pts) {
      if (static_cast<double>(pts) / 90.0 >= start) kept.push_back(pts);
    }
    EXPECT_EQ(kept, expected_from(300, start)) << start;
  }
}

// Bytes spread unevenly over time: the first 90 % of the time holds small
// display sets, the rest large ones. Interpolation lands far too late; no
// display set at or after the start may be lost.
TEST(SupSeek, UnevenFileLosesNothing) {
  Bytes file;
  std::vector<std::uint64_t> all;
  for (std::uint32_t i = 0; i < 200; ++i) {
    const std::uint32_t pts = 900'000 + 90'000 * i;
    append(file, sup_display_set(pts, Bytes(i < 180 ? 20 : 20'000, 0x11)));
    all.push_back(pts);
  }
  for (const double start : {15'000.0, 100'000.0, 180'000.0, 195'000.0, 250'000.0}) {
    std::vector<std::uint64_t> expected;
    for (auto pts : all) {
      if (static_cast<double>(pts) / 90.0 >= start) expected.push_back(pts);
    }
    EXPECT_EQ(seek_and_filter(file, start), expected) << start;
  }
}

}  // namespace
}  // namespace capsift::sup

namespace capsift::sup {
namespace {

TEST(ResyncToSegment, SkipsImplausibleHeaders) {
  // A payload holding "PG" + ODS type + a size that leads nowhere, then the
  // real header; and "P" right before a real header.
  Bytes lead = {0x00, 0x50, 0x47, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0x00, 0x02, 0x33, 0x50, 0x47, 0x50};
  const Bytes real = sup_display_set(4500);
  Bytes file = lead;
  append(file, real);
  auto reader = io::SeekBufReader::over_bytes(file);
  ASSERT_TRUE(resync_to_segment(reader, file.size()));
  EXPECT_EQ(reader.position(), lead.size());

  // The last segment of the file is accepted because it ends at the end.
  const Bytes end = sup_segment(synth::kEnd, 1, Bytes{});
  Bytes tail = {0x47, 0x50};
  append(tail, end);
  auto r2 = io::SeekBufReader::over_bytes(tail);
  ASSERT_TRUE(resync_to_segment(r2, tail.size()));
  EXPECT_EQ(r2.position(), 2u);

  // Nothing plausible: the scan ends at the end of the file.
  auto r3 = io::SeekBufReader::over_bytes(lead);
  EXPECT_FALSE(resync_to_segment(r3, lead.size()));
}

}  // namespace
}  // namespace capsift::sup
