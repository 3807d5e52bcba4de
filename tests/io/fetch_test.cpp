// Fetching a plan concurrently, and reading through the fetched extents.
#include "io/fetch.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "io/extents_source.hpp"
#include "io/fault_source.hpp"
#include "io/reader.hpp"
#include "support/temp_file.hpp"

namespace capsift::io {
namespace {

using test::TempFile;

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return v;
}

std::shared_ptr<const ByteSource> open_file(const TempFile& f) {
  auto file = file_source(f.path());
  EXPECT_TRUE(file);
  return std::move(*file);
}

// One fetch with a pool of its own.
Result<Extents> fetch(const std::shared_ptr<const ByteSource>& source,
                      std::span<const ByteRange> reads, std::size_t depth = kFetchQueueDepth) {
  FetchPool pool(depth);
  return pool.fetch(*source, reads);
}

// Every read comes back with the file's bytes at its offset, cut at the end
// of the file, however many are in flight.
TEST(Fetch, ExtentsHoldTheFilesBytesAtTheirOffsets) {
  const std::vector<std::uint8_t> bytes = pattern(100'000);
  const TempFile f(bytes);
  const auto file = open_file(f);
  const std::vector<ByteRange> reads = {
      {0, 10}, {5000, 3000}, {8000, 1}, {99'990, 100}, {200'000, 10}};
  for (const std::size_t depth : {1u, 2u, 32u}) {
    auto extents = fetch(file, reads, depth);
    ASSERT_TRUE(extents) << extents.error().to_string();
    EXPECT_EQ(extents->bytes(), 10u + 3000 + 1 + 10) << depth;
    EXPECT_EQ(extents->count(), 4u);  // the read past the end holds nothing
    struct Probe {
      std::uint64_t offset;
      std::size_t held;  // bytes from offset to the end of its extent
    };
    for (const Probe p : {Probe{0, 10}, Probe{9, 1}, Probe{10, 0}, Probe{4999, 0},
                          Probe{5000, 3000}, Probe{7999, 1}, Probe{8000, 1}, Probe{8001, 0},
                          Probe{99'995, 5}, Probe{100'000, 0}, Probe{200'000, 0}}) {
      const std::span<const std::uint8_t> held = extents->at(p.offset);
      ASSERT_EQ(held.size(), p.held) << p.offset;
      EXPECT_TRUE(std::equal(held.begin(), held.end(), bytes.begin() + static_cast<long>(p.offset)))
          << p.offset;
    }
  }
  // Two waves merge into one set of extents.
  auto first = fetch(file, std::vector<ByteRange>{{1000, 100}});
  auto second = fetch(file, std::vector<ByteRange>{{0, 100}, {50'000, 10}});
  ASSERT_TRUE(first && second);
  first->merge(std::move(*second));
  EXPECT_EQ(first->count(), 3u);
  EXPECT_EQ(first->bytes(), 210u);
  EXPECT_EQ(first->at(50).size(), 50u);
  EXPECT_EQ(first->at(1050).size(), 50u);
  EXPECT_EQ(first->at(50'005)[0], bytes[50'005]);
  // A later wave that read some bytes again: each is held once, and found
  // by its offset wherever the extents overlapped.
  auto third = fetch(file, std::vector<ByteRange>{{900, 300}, {1020, 10}, {40, 20}});
  ASSERT_TRUE(third);
  first->merge(std::move(*third));
  EXPECT_EQ(first->bytes(), 410u);
  for (const std::uint64_t at : {0u, 99u, 900u, 1000u, 1025u, 1199u}) {
    const std::span<const std::uint8_t> held = first->at(at);
    ASSERT_FALSE(held.empty()) << at;
    EXPECT_TRUE(std::equal(held.begin(), held.end(), bytes.begin() + static_cast<long>(at))) << at;
    EXPECT_EQ(at + held.size(), at < 100 ? 100u : 1200u) << at;
  }
}

// A reader over the extents and the file reads the file's bytes wherever
// it reads, and only what the extents do not hold reaches the system.
TEST(Fetch, ReaderOverExtentsReadsTheFile) {
  const std::vector<std::uint8_t> bytes = pattern(300'000);
  const TempFile f(bytes);
  auto extents = fetch(open_file(f), std::vector<ByteRange>{{10'000, 4096}, {200'000, 70'000}});
  ASSERT_TRUE(extents);
  auto reader = SeekBufReader::with_capacity(
      kSmallBuffer, std::make_shared<const ExtentsSource>(open_file(f), *extents));
  struct Step {
    std::uint64_t at;
    std::size_t n;
    std::uint64_t os_reads;  // after the step
  };
  for (const Step s : {Step{10'000, 100, 0},      // inside the first extent
                       Step{14'000, 200, 1},      // runs off its end: the rest from the file
                       Step{200'100, 69'000, 1},  // within the second, larger than the buffer
                       Step{269'990, 40, 2},      // across its end
                       Step{0, 5, 3}}) {          // held nowhere
    ASSERT_TRUE(reader.seek_to(s.at));
    auto got = reader.read_bytes(s.n);
    ASSERT_TRUE(got) << s.at;
    EXPECT_TRUE(std::equal(got->begin(), got->end(), bytes.begin() + static_cast<long>(s.at)))
        << s.at;
    EXPECT_EQ(reader.os_reads(), s.os_reads) << s.at;
  }
  EXPECT_EQ(reader.bytes_read(), 100u + 200 + 69'000 + 40 + 5);
  // The size is the file's; the end of the file is where it was.
  ASSERT_TRUE(reader.seek_to(299'998));
  std::uint8_t three[3];
  EXPECT_FALSE(reader.read_exact(three));
}

// Bad sectors: a read that starts among them fails the fetch with the
// system's error; one that runs into them keeps what came before them.
TEST(Fetch, ReadFaultsFailTheFetch) {
  const std::vector<std::uint8_t> bytes = pattern(50'000);
  const TempFile f(bytes);
  const auto file = fault_source(open_file(f), 20'000, 1000);
  struct Case {
    std::vector<ByteRange> reads;
    bool fails;
    std::uint64_t bytes;
  };
  for (const Case& c :
       {Case{{{0, 100}, {20'500, 10}, {40'000, 10}}, true, 0}, Case{{{20'000, 1}}, true, 0},
        Case{{{19'000, 4000}, {30'000, 10}}, false, 1010}, Case{{{21'000, 100}}, false, 100}}) {
    for (const std::size_t depth : {1u, 32u}) {
      auto extents = fetch(file, c.reads, depth);
      ASSERT_EQ(!extents, c.fails) << c.reads[0].offset;
      if (c.fails) {
        EXPECT_EQ(extents.error().to_string(), "I/O error: Input/output error (os error 5)");
        EXPECT_TRUE(is_read_failure(extents.error()));
      } else {
        EXPECT_EQ(extents->bytes(), c.bytes);
      }
    }
  }
}

}  // namespace
}  // namespace capsift::io
