#include "capsift/byte_source.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "io/extents_source.hpp"
#include "io/fault_source.hpp"
#include "io/fd_source.hpp"
#include "io/fetch.hpp"
#include "io/reader.hpp"
#include "support/temp_file.hpp"

namespace capsift::io {
namespace {

using test::TempFile;

constexpr std::size_t kSize = 1000;

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), std::uint8_t{0});
  return v;
}

// The bytes `source` gives from `offset` in one read of up to `n`, or the
// error's text.
struct Got {
  std::vector<std::uint8_t> bytes;
  std::string error;
};
Got read(const ByteSource& source, std::uint64_t offset, std::size_t n) {
  std::vector<std::uint8_t> buffer(n);
  auto got = source.read_at(offset, buffer);
  if (!got) return {{}, got.error().to_string()};
  buffer.resize(*got);
  return {buffer, {}};
}

std::vector<std::uint8_t> slice(std::size_t from, std::size_t n) {
  const auto all = counting(kSize);
  return {all.begin() + static_cast<std::ptrdiff_t>(from),
          all.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

// Every kind of source over the same kSize counting bytes keeps pread(2)'s
// rules, and a reopened one reads the same bytes.
TEST(ByteSource, EveryKindReadsByTheSameRules) {
  const TempFile file(counting(kSize));
  Extents none;
  struct Case {
    const char* name;
    std::function<std::shared_ptr<const ByteSource>()> make;
  };
  const Case cases[] = {
      {"file", [&] { return *file_source(file.path()); }},
      {"memory", [] { return memory_source(counting(kSize)); }},
      {"memory in place",
       [] {
         auto held = std::make_shared<const std::vector<std::uint8_t>>(counting(kSize));
         return memory_source(*held, held);
       }},
      {"extents",
       [&] { return std::make_shared<const ExtentsSource>(memory_source(counting(kSize)), none); }},
      {"fault past the end",
       [] { return fault_source(memory_source(counting(kSize)), kSize + 10, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = c.make();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(*source->size(), kSize);
    EXPECT_FALSE(source->remote());
    EXPECT_EQ(read(*source, 0, 16).bytes, slice(0, 16));
    EXPECT_EQ(read(*source, 990, 16).bytes, slice(990, 10));  // short only at the end
    EXPECT_TRUE(read(*source, kSize, 4).bytes.empty());
    EXPECT_TRUE(read(*source, UINT64_MAX / 2, 4).bytes.empty());
    EXPECT_TRUE(read(*source, 5, 0).bytes.empty());
    std::vector<std::uint8_t> eight(8);
    auto waited = source->read_at_noting_wait(100, eight);
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->got, 8u);
    auto again = source->reopen();
    ASSERT_TRUE(again);
    EXPECT_EQ(*(*again)->size(), kSize);
    EXPECT_EQ(read(**again, 500, 20).bytes, slice(500, 20));
  }
}

// A file reopened has a descriptor of its own (closing the first leaves it
// readable) and the size the first one measured, though the file has
// grown since.
TEST(ByteSource, FileReopensWithItsOwnDescriptor) {
  const TempFile file(counting(kSize));
  auto first = FdSource::open(file.path(), O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(first);
  std::ofstream(file.path(), std::ios::binary | std::ios::app) << "grown";
  auto again = (*first)->reopen(ByteSource::Cache::Use);
  ASSERT_TRUE(again);
  EXPECT_NE(descriptor_of(**again), (*first)->fd());
  EXPECT_GE(descriptor_of(**again), 0);
  first->reset();
  EXPECT_EQ(*(*again)->size(), kSize);
  EXPECT_EQ(read(**again, 990, 5).bytes, slice(990, 5));
}

TEST(ByteSource, FileThatCannotBeOpenedIsAnOsError) {
  auto missing = file_source("/nonexistent/capsift/input.mkv");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "I/O error: No such file or directory (os error 2)");
}

// Bytes read in place are a view: the owner lives as long as the source,
// and a change to the bytes is seen.
TEST(ByteSource, MemoryInPlaceKeepsItsOwner) {
  auto held = std::make_shared<std::vector<std::uint8_t>>(counting(10));
  const std::weak_ptr<std::vector<std::uint8_t>> watch = held;
  auto source = memory_source(*held, held);
  (*held)[3] = 0xEE;
  held.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(read(*source, 3, 1).bytes, std::vector<std::uint8_t>{0xEE});
  source.reset();
  EXPECT_TRUE(watch.expired());
}

// A source of the caller's own needs only read_at and size: it reopens as
// itself, is local, and its reads never wait.
TEST(ByteSource, CallersSourceHasDefaults) {
  class Zeros final : public ByteSource {
   public:
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> dst) const override {
      if (offset >= 64) return 0;
      const std::size_t n = std::min<std::uint64_t>(dst.size(), 64 - offset);
      std::fill_n(dst.begin(), n, std::uint8_t{0});
      return n;
    }
    Result<std::uint64_t> size() const override { return 64; }
  };
  const std::shared_ptr<const ByteSource> zeros = std::make_shared<const Zeros>();
  auto again = zeros->reopen(ByteSource::Cache::Bypass);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), zeros.get());
  EXPECT_FALSE(zeros->remote());
  zeros->advise(ByteSource::Advice::Random);
  std::vector<std::uint8_t> buffer(100);
  auto got = zeros->read_at_noting_wait(60, buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->got, 4u);
  EXPECT_FALSE(got->waited);
}

// Fetched extents serve the reads that start inside them, up to their end;
// all others go to the source beneath.
TEST(ByteSource, ExtentsServeTheReadsThatStartInThem) {
  // Beneath, every byte is 0xAA: what comes from the extents shows.
  const auto base = memory_source(std::vector<std::uint8_t>(kSize, 0xAA));
  FetchPool pool(1);
  const auto counted = memory_source(counting(kSize));
  const ByteRange reads[] = {{100, 50}, {400, 10}};
  auto extents = pool.fetch(*counted, reads);
  ASSERT_TRUE(extents);
  const ExtentsSource source(base, *extents);
  struct Case {
    std::uint64_t offset;
    std::size_t n;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {100, 20, slice(100, 20)},                            // inside
      {140, 30, slice(140, 10)},                            // to the extent's end
      {90, 20, std::vector<std::uint8_t>(20, 0xAA)},        // starts before it
      {405, 100, slice(405, 5)},                            // the second extent
      {150, 4, std::vector<std::uint8_t>(4, 0xAA)},         // just after
      {kSize - 2, 10, std::vector<std::uint8_t>(2, 0xAA)},  // the end beneath
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(source, c.offset, c.n).bytes, c.expected) << c.offset;
  }
  EXPECT_TRUE(source.holds(149));
  EXPECT_FALSE(source.holds(150));
  EXPECT_FALSE(source.holds(99));
}

// A fault source fails like a disk with bad sectors, and so do its reopened
// copies; reads that wait are refused alike.
TEST(ByteSource, FaultsFailLikeABadSector) {
  const auto bad = fault_source(memory_source(counting(kSize)), 600, 100);
  auto reopened = bad->reopen();
  ASSERT_TRUE(reopened);
  const auto to_end = fault_source(memory_source(counting(kSize)), 900);
  const std::string eio = "I/O error: Input/output error (os error 5)";
  struct Case {
    const char* name;
    const ByteSource* source;
    std::uint64_t offset;
    std::size_t n;
    Got expected;
  };
  const Case cases[] = {
      {"before", bad.get(), 0, 100, {slice(0, 100), {}}},
      {"stops short", bad.get(), 590, 100, {slice(590, 10), {}}},
      {"first bad byte", bad.get(), 600, 1, {{}, eio}},
      {"last bad byte", bad.get(), 699, 10, {{}, eio}},
      {"after", bad.get(), 700, 10, {slice(700, 10), {}}},
      {"reopened", reopened->get(), 650, 1, {{}, eio}},
      {"to the end", to_end.get(), 999, 1, {{}, eio}},
      {"past the end", to_end.get(), kSize + 5, 1, {{}, eio}},
  };
  for (const Case& c : cases) {
    const Got got = read(*c.source, c.offset, c.n);
    EXPECT_EQ(got.bytes, c.expected.bytes) << c.name;
    EXPECT_EQ(got.error, c.expected.error) << c.name;
  }
  std::vector<std::uint8_t> buffer(4);
  auto waited = bad->read_at_noting_wait(600, buffer);
  ASSERT_FALSE(waited);
  EXPECT_TRUE(is_read_failure(waited.error()));
}

}  // namespace
}  // namespace capsift::io
