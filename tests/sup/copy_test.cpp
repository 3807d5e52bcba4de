#include "sup/copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "capsift/extractor.hpp"
#include "support/temp_file.hpp"
#include "synth/pgs.hpp"

namespace capsift::sup {
namespace {

using synth::append;
using synth::Bytes;
using synth::sup_display_set;
using synth::sup_segment;
using test::TempFile;

using test::read_file;

struct Outcome {
  Bytes bytes;
  std::uint64_t sets = 0;
  std::optional<std::string> error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// What the Extractor yields for the range, serialised.
Outcome through_extractor(const std::filesystem::path& in, std::optional<double> start,
                          std::optional<double> end) {
  Outcome o;
  ExtractOptions options;
  options.start_ms = start;
  options.end_ms = end;
  auto ex = Extractor::open(in, options);
  if (!ex) return {{}, 0, ex.error().to_string()};
  Extractor& ranged = *ex;
  for (auto& item : ranged) {
    // What came before an error stays: a copy writes it out too.
    if (!item) return {std::move(o.bytes), 0, item.error().to_string()};
    ++o.sets;
    for (const auto& s : item->display_set.segments) append(o.bytes, s.to_bytes());
  }
  return o;
}

Outcome copy_from(const std::shared_ptr<const ByteSource>& in, std::optional<double> start,
                  std::optional<double> end) {
  TempFile out(Bytes{}, ".sup");
  const int fd = ::open(out.path().c_str(), O_WRONLY | O_TRUNC);
  auto copied = copy_display_sets(in, start, end, fd);
  ::close(fd);
  if (!copied) return {{}, 0, "copy failed: " + copied.error().to_string()};
  if (copied->input_error) return {read_file(out.path()), 0, copied->input_error->to_string()};
  return {read_file(out.path()), copied->display_sets, std::nullopt};
}

// The copy of the file (inside the kernel), checked against the copy of
// its bytes in memory (through a buffer).
Outcome through_copy(const std::filesystem::path& in, std::optional<double> start,
                     std::optional<double> end) {
  auto file = file_source(in);
  if (!file) return {{}, 0, "copy failed: " + file.error().to_string()};
  Outcome copied = copy_from(*file, start, end);
  EXPECT_EQ(copy_from(memory_source(read_file(in)), start, end), copied);
  return copied;
}

// 300 display sets a second apart from 10 s, 5 KB each; every 50th is an
// epoch start, the others Normal compositions.
constexpr std::size_t kEpochSetSize = 3 * kPgsHeaderSize + 19 + 5000;
Bytes epochs_file() {
  Bytes file;
  for (std::uint32_t i = 0; i < 300; ++i) {
    const std::uint32_t pts = 900'000 + 90'000 * i;
    append(file, sup_segment(synth::kPcs, pts, synth::pcs_payload(i % 50 == 0 ? 0x80 : 0x00)));
    append(file, sup_segment(synth::kOds, pts, Bytes(5000, 0x47)));
    append(file, sup_segment(synth::kEnd, pts, Bytes{}));
  }
  return file;
}

// A range starting 40 s into an epoch copies from the epoch start on,
// found by looking back past where the seek lands.
TEST(CopyDisplaySets, BeginsAtTheEpochStart) {
  const Bytes file = epochs_file();
  ASSERT_EQ(file.size(), 300 * kEpochSetSize);
  TempFile f(file);
  const auto from = [&](std::size_t set, std::size_t to) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(set * kEpochSetSize),
                 file.begin() + static_cast<std::ptrdiff_t>(to * kEpochSetSize));
  };
  // 200.5 s: sets 191..220 in range, the epoch start is set 150 (160 s).
  EXPECT_EQ(through_copy(f.path(), 200'500.0, 230'000.0), (Outcome{from(150, 221), 71, {}}));
  // 160 s is the epoch start itself; 10 s the file's first set.
  EXPECT_EQ(through_copy(f.path(), 160'000.0, 170'000.0), (Outcome{from(150, 161), 11, {}}));
  EXPECT_EQ(through_copy(f.path(), 5'000.0, 11'000.0), (Outcome{from(0, 2), 2, {}}));
}

// Copying byte ranges must give exactly what reading, assembling and
// writing gives, also for streams with segments that belong to no display
// set and for damaged files.
TEST(CopyDisplaySets, MatchesTheExtractor) {
  Bytes stray = sup_segment(synth::kPds, 5, Bytes(30, 1));  // before any PCS
  append(stray, sup_display_set(90'000));
  append(stray, sup_segment(synth::kEnd, 7, Bytes{}));                   // END without PCS
  append(stray, sup_segment(synth::kPcs, 8, synth::pcs_payload(0x20)));  // unreadable state
  append(stray, sup_segment(synth::kEnd, 8, Bytes{}));
  append(stray, sup_segment(synth::kPcs, 9, synth::pcs_payload()));  // interrupted by a PCS
  append(stray, sup_segment(synth::kOds, 9, Bytes(70, 2)));
  append(stray, sup_display_set(180'000, Bytes(5000, 0x50)));
  append(stray, sup_segment(synth::kPcs, 10, synth::pcs_payload()));  // no END at the end

  Bytes uneven;
  for (std::uint32_t i = 0; i < 120; ++i) {
    append(uneven, sup_display_set(900'000 + 90'000 * i, Bytes(i < 100 ? 40 : 9000, 0x47)));
  }
  Bytes bad_tail = uneven;
  append(bad_tail, Bytes{'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0x16, 0, 0});
  Bytes cut = uneven;
  append(cut, sup_segment(synth::kOds, 1, Bytes(300, 0)));
  cut.resize(cut.size() - 10);

  const std::filesystem::path fixture = std::filesystem::path(CAPSIFT_TESTDATA) / "fre_576p.sup";
  TempFile f1(stray), f2(uneven), f3(bad_tail), f4(cut), f5(epochs_file());
  const std::filesystem::path files[] = {fixture,   f1.path(), f2.path(),
                                         f3.path(), f4.path(), f5.path()};
  const std::pair<std::optional<double>, std::optional<double>> ranges[] = {
      {std::nullopt, std::nullopt}, {1500.0, std::nullopt}, {std::nullopt, 2000.0},
      {7'000.0, 15'000.0},          {12'600.0, 13'000.0},   {60'000.0, 100'000.0},
      {115'000.0, std::nullopt},    {200'500.0, 230'000.0}, {500'000.0, std::nullopt}};
  for (const auto& file : files) {
    for (const auto& [start, end] : ranges) {
      const Outcome expected = through_extractor(file, start, end);
      EXPECT_EQ(through_copy(file, start, end), expected)
          << file << " " << start.value_or(-1) << ".." << end.value_or(-1) << " "
          << expected.error.value_or("");
    }
  }
}

// Streams are often cut short. One that ends after a whole segment keeps its
// last display set without the END it never got, and a copy reproduces the
// file; one cut inside a segment keeps every display set before that one
// and then fails.
TEST(CopyDisplaySets, StreamsCutShortKeepWhatIsWhole) {
  Bytes whole;
  for (std::uint32_t i = 0; i < 3; ++i) append(whole, sup_display_set(90'000 * (i + 1)));
  Bytes no_end = whole;
  no_end.resize(no_end.size() - synth::sup_segment(synth::kEnd, 0, Bytes{}).size());
  TempFile cut_after_segment(no_end);
  EXPECT_EQ(through_copy(cut_after_segment.path(), {}, {}), (Outcome{no_end, 3, std::nullopt}));
  EXPECT_EQ(through_extractor(cut_after_segment.path(), {}, {}),
            (Outcome{no_end, 3, std::nullopt}));

  Bytes inside = whole;
  inside.resize(inside.size() - 20);  // into the last ODS
  Bytes before_cut;
  for (std::uint32_t i = 0; i < 2; ++i) append(before_cut, sup_display_set(90'000 * (i + 1)));
  TempFile cut_inside(inside);
  const Outcome expected{before_cut, 0, "I/O error: failed to fill whole buffer"};
  EXPECT_EQ(through_copy(cut_inside.path(), {}, {}), expected);
  EXPECT_EQ(through_extractor(cut_inside.path(), {}, {}), expected);
}

}  // namespace
}  // namespace capsift::sup
