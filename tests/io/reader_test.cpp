#include "io/reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <numeric>
#include <vector>

#include "io/fault_source.hpp"
#include "io/fd_source.hpp"
#include "support/temp_file.hpp"

namespace capsift::io {
namespace {

using test::TempFile;

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), std::uint8_t{0});
  return v;
}

SeekBufReader open(const TempFile& f, std::size_t capacity = kSmallBuffer) {
  auto r = SeekBufReader::open(f.path(), capacity);
  EXPECT_TRUE(r.has_value());
  return std::move(*r);
}

// The reader's rules hold alike over a file and over bytes in memory: every
// test of this suite runs on both, system-call counts included.
enum class Source { File, Memory };

class SeekBufReaderOver : public testing::TestWithParam<Source> {
 protected:
  SeekBufReader open(const std::vector<std::uint8_t>& bytes, std::size_t capacity = kSmallBuffer) {
    if (GetParam() == Source::File) {
      files_.push_back(std::make_unique<TempFile>(bytes));
      return io::open(*files_.back(), capacity);
    }
    return SeekBufReader::over_bytes(held_.emplace_back(bytes), capacity);
  }

 private:
  std::vector<std::unique_ptr<TempFile>> files_;
  std::deque<std::vector<std::uint8_t>> held_;  // outlive the readers over them
};

INSTANTIATE_TEST_SUITE_P(Sources, SeekBufReaderOver, testing::Values(Source::File, Source::Memory),
                         [](const testing::TestParamInfo<Source>& info) {
                           return info.param == Source::File ? "File" : "Memory";
                         });

TEST_P(SeekBufReaderOver, SkipInsideBufferCostsNoSystemCall) {
  const std::vector<std::uint8_t> f = counting(1000);
  auto r = open(f);
  std::uint8_t ten[10];
  ASSERT_TRUE(r.read_exact(ten));
  ASSERT_TRUE(r.skip(100));
  EXPECT_EQ(r.position(), 110u);
  EXPECT_EQ(r.bytes_read(), 10u);
  EXPECT_EQ(r.os_reads(), 1u);
  EXPECT_EQ(r.os_seeks(), 0u);
  EXPECT_EQ(*r.read_uint_be(1), 110u);
}

TEST_P(SeekBufReaderOver, SkipBeyondBufferSeeksOnceAndRefills) {
  const std::vector<std::uint8_t> f = counting(200);
  auto r = open(f, 16);
  std::uint8_t four[4];
  ASSERT_TRUE(r.read_exact(four));  // buffer holds 16, 12 remain
  ASSERT_TRUE(r.skip(50));
  EXPECT_EQ(r.os_seeks(), 1u);
  EXPECT_EQ(r.position(), 54u);
  EXPECT_EQ(*r.read_uint_be(1), 54u);
  EXPECT_EQ(r.bytes_read(), 5u);
}

TEST_P(SeekBufReaderOver, SeekToRules) {
  const std::vector<std::uint8_t> f = counting(100);
  auto r = open(f, 16);
  ASSERT_TRUE(r.read_uint_be(1));  // fills the buffer with bytes 0 to 15
  ASSERT_TRUE(r.seek_to(r.position()));
  EXPECT_EQ(r.os_seeks(), 0u);
  ASSERT_TRUE(r.seek_to(10));  // forward inside the buffer
  EXPECT_EQ(r.os_seeks(), 0u);
  ASSERT_TRUE(r.seek_to(3));  // backward inside the buffer
  EXPECT_EQ(r.os_seeks(), 0u);
  EXPECT_EQ(*r.read_uint_be(1), 3u);
  ASSERT_TRUE(r.seek_to(40));  // past the buffer
  EXPECT_EQ(r.os_seeks(), 1u);
  EXPECT_EQ(*r.read_uint_be(1), 40u);
  ASSERT_TRUE(r.seek_to(39));  // before the buffer's first byte
  EXPECT_EQ(r.os_seeks(), 2u);
  EXPECT_EQ(*r.read_uint_be(1), 39u);
  EXPECT_EQ(r.os_reads(), 3u);
}

TEST_P(SeekBufReaderOver, EndOfDataConditions) {
  const std::vector<std::uint8_t> f = counting(50);
  {
    auto r = open(f);
    auto d = r.drain(100);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().to_string(), "I/O error: unexpected EOF during drain");
    EXPECT_EQ(r.bytes_read(), 50u);
  }
  {
    auto r = open(f);
    ASSERT_TRUE(r.skip(50));
    std::uint8_t buf[13];
    auto t = r.try_read_exact(buf);
    ASSERT_TRUE(t);
    EXPECT_FALSE(*t);
  }
  {
    auto r = open(f);
    ASSERT_TRUE(r.skip(45));
    std::uint8_t buf[13];
    auto t = r.try_read_exact(buf);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().to_string(), "I/O error: unexpected EOF in middle of read");
    EXPECT_EQ(r.bytes_read(), 5u);
  }
  {
    auto r = open(f);
    auto b = r.read_bytes(51);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().to_string(), "I/O error: failed to fill whole buffer");
  }
}

// A failed read_exact or skip leaves the reader where it was: a caller that
// goes on (container detection probes for a transport stream, then reads the
// file as .sup) reads the same bytes again.
TEST_P(SeekBufReaderOver, FailedReadsLeaveTheReaderWhereItWas) {
  const std::vector<std::uint8_t> f = counting(100);
  for (const std::size_t capacity : {std::size_t{16}, kSmallBuffer}) {
    auto r = open(f, capacity);
    ASSERT_TRUE(r.read_uint_be(1));
    std::uint8_t big[200];
    ASSERT_FALSE(r.read_exact(big));
    EXPECT_EQ(r.position(), 1u);
    EXPECT_EQ(r.bytes_read(), 1u);
    ASSERT_TRUE(r.seek_to(0));
    EXPECT_EQ(*r.read_uint_be(2), 0x0001u) << capacity;
    ASSERT_FALSE(r.read_exact(big));
    ASSERT_TRUE(r.seek_to(r.position()));
    EXPECT_EQ(*r.read_uint_be(1), 2u) << capacity;

    // A forward seek the source refuses (past the largest file offset).
    ASSERT_FALSE(r.skip(static_cast<std::uint64_t>(INT64_MAX)));
    EXPECT_EQ(r.position(), 3u);
    EXPECT_EQ(*r.read_uint_be(1), 3u) << capacity;
  }
}

TEST_P(SeekBufReaderOver, UintAndStrings) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 0xC3, 0x28, 'o', 'k'};
  const std::vector<std::uint8_t> f = bytes;
  auto r = open(f);
  EXPECT_EQ(*r.read_uint_be(0), 0u);
  EXPECT_EQ(r.position(), 0u);
  EXPECT_EQ(*r.read_uint_be(3), 66051u);
  auto bad = r.read_string(2);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "I/O error: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(*r.read_string(2), "ok");
}

TEST_P(SeekBufReaderOver, LargeReadOnEmptyBufferBypassesIt) {
  const std::vector<std::uint8_t> f = counting(100);
  auto r = open(f, 16);
  std::vector<std::uint8_t> big(40);
  ASSERT_TRUE(r.read_exact(big));
  EXPECT_EQ(r.os_reads(), 1u);
  EXPECT_EQ(big[39], 39);
  EXPECT_EQ(*r.read_uint_be(1), 40u);
}

// A cue-directed block read: a small fill for the headers, then the data
// straight into its vector. Only consumed bytes count, and a file that ends
// early leaves the reader where it was.
TEST_P(SeekBufReaderOver, SmallFillThenDirectRead) {
  const std::vector<std::uint8_t> f = counting(200);
  auto r = open(f);
  ASSERT_TRUE(r.seek_to(10));
  ASSERT_TRUE(r.fill_buffer(8));
  EXPECT_EQ(*r.read_uint_be(2), 0x0A0Bu);
  ASSERT_TRUE(r.fill_buffer(8));  // keeps the 6 buffered bytes, reads 2
  EXPECT_EQ(r.os_reads(), 2u);
  auto data = r.read_bytes_direct(100);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 100u);
  EXPECT_EQ((*data)[0], 12);
  EXPECT_EQ((*data)[99], 111);
  EXPECT_EQ(r.os_reads(), 3u);
  EXPECT_EQ(r.position(), 112u);
  EXPECT_EQ(r.bytes_read(), 102u);

  ASSERT_FALSE(r.read_bytes_direct(100));
  EXPECT_EQ(r.position(), 112u);
  EXPECT_EQ(r.bytes_read(), 102u);
  EXPECT_EQ(*r.read_uint_be(1), 112u);
}

TEST(SeekBufReader, BytesInMemoryAreReadInPlace) {
  std::vector<std::uint8_t> bytes = counting(100);
  const auto source = memory_source(bytes, nullptr);
  EXPECT_EQ(descriptor_of(*source), -1);
  EXPECT_EQ(*source->size(), 100u);
  auto r = SeekBufReader::over_bytes(bytes, 16);
  bytes[50] = 0xEE;  // a view, not a copy: the reader sees the change
  ASSERT_TRUE(r.seek_to(50));
  EXPECT_EQ(*r.read_uint_be(1), 0xEEu);
  // Seeking past the end is allowed, and reading there finds the end.
  ASSERT_TRUE(r.seek_to(1000));
  std::uint8_t one = 0;
  auto t = r.try_read_exact({&one, 1});
  ASSERT_TRUE(t);
  EXPECT_FALSE(*t);
}

// Every read names its offset: the descriptor's own offset plays no part,
// so moving it (as a careless caller of fd() might) changes nothing read,
// and the advice calls change nothing either.
TEST(SeekBufReader, ReadsNameTheirOffsets) {
  const TempFile f(counting(200));
  auto r = open(f, 16);
  EXPECT_EQ(*r.read_uint_be(1), 0u);
  ASSERT_EQ(::lseek(descriptor_of(r.source()), 150, SEEK_SET), 150);
  r.source().advise(ByteSource::Advice::Sequential);
  r.source().advise(ByteSource::Advice::WillNeed, 0, 200);
  // Out of range: ignored.
  r.source().advise(ByteSource::Advice::WillNeed, UINT64_MAX, UINT64_MAX);
  ASSERT_TRUE(r.skip(40));  // past the buffer
  EXPECT_EQ(*r.read_uint_be(1), 41u);
  ASSERT_TRUE(r.seek_to(2));
  EXPECT_EQ(*r.read_uint_be(2), 0x0203u);
  EXPECT_EQ(r.os_seeks(), 2u);
}

TEST(Utf8, FaultTexts) {
  const std::vector<std::uint8_t> incomplete = {'a', 0xE2, 0x82};
  EXPECT_EQ(utf8_error(incomplete), "incomplete utf-8 byte sequence from index 1");
  const std::vector<std::uint8_t> good = {0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80};
  EXPECT_EQ(utf8_error(good), std::nullopt);
  const std::vector<std::uint8_t> surrogate = {0xED, 0xA0, 0x80};
  EXPECT_EQ(utf8_error(surrogate), "invalid utf-8 sequence of 1 bytes from index 0");
}

// A reader over a fault source: reads stop short of the bad bytes, fail on
// them with EIO (not as an end of file), and succeed again after them;
// seeks and steps back inside the buffer still work.
TEST(SeekBufReader, ReadFaultsFailLikeABadSector) {
  TempFile f(counting(1000));
  auto file = file_source(f.path());
  ASSERT_TRUE(file);
  auto r = SeekBufReader::with_capacity(256, fault_source(*file, 600, 100));
  std::vector<std::uint8_t> before(600);
  ASSERT_TRUE(r.read_exact(before));
  EXPECT_EQ(before, counting(600));
  std::uint8_t one = 0;
  auto bad = r.read_exact({&one, 1});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(is_read_failure(bad.error()));
  EXPECT_EQ(bad.error().to_string(), "I/O error: Input/output error (os error 5)");
  ASSERT_TRUE(r.seek_to(700));
  EXPECT_EQ(*r.read_uint_be(1), 700u % 256);
  ASSERT_TRUE(r.seek_to(650));
  EXPECT_FALSE(r.read_uint_be(1));
  // A reader of the same file without the fault reads normally.
  auto fine = open(f, 256);
  ASSERT_TRUE(fine.seek_to(650));
  EXPECT_EQ(*fine.read_uint_be(1), 650u % 256);
  // The end of the file is no read failure.
  ASSERT_TRUE(fine.seek_to(1000));
  auto eof = fine.read_exact({&one, 1});
  ASSERT_FALSE(eof);
  EXPECT_FALSE(is_read_failure(eof.error()));
}

TEST_P(SeekBufReaderOver, SeekBackInsideTheBufferCostsNoSystemCall) {
  const std::vector<std::uint8_t> f = counting(1000);
  auto r = open(f);
  std::uint8_t ten[10];
  ASSERT_TRUE(r.read_exact(ten));
  ASSERT_TRUE(r.seek_to(500));
  ASSERT_TRUE(r.seek_to(3));
  EXPECT_EQ(*r.read_uint_be(1), 3u);
  EXPECT_EQ(r.os_reads(), 1u);
  EXPECT_EQ(r.os_seeks(), 0u);
}

// A reader that notes its waits reads the same bytes, and on a file the
// page cache holds (one just written) none of its reads waits: the advice
// to read ahead, which follows the first wait, is then never given. Where
// the kernel can drop the file's pages (posix_fadvise DONTNEED on a disk
// file system), a read of them waits.
TEST(SeekBufReader, NotesTheReadsThatWaitForTheStorage) {
  const std::vector<std::uint8_t> bytes = counting(200'000);
  TempFile f(bytes);
  auto reader = SeekBufReader::open(f.path(), 4096);
  ASSERT_TRUE(reader);
  reader->note_waits();
  for (const std::uint64_t at : {150'000u, 3u, 199'990u, 70'000u}) {
    ASSERT_TRUE(reader->seek_to(at));
    const auto got = reader->read_bytes(10);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::vector<std::uint8_t>(
                        bytes.begin() + static_cast<long>(at),
                        bytes.begin() +
                            static_cast<long>(std::min<std::uint64_t>(at + 10, bytes.size()))));
  }
  EXPECT_EQ(reader->waits(), 0u);

  const int fd = descriptor_of(reader->source());
  ASSERT_EQ(::fdatasync(fd), 0);
  ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  ASSERT_TRUE(reader->seek_to(100'000));
  ASSERT_EQ(*reader->read_uint_be(1), 100'000u % 256);
  if (reader->waits() == 0) GTEST_SKIP() << "this file system keeps the pages cached";
  EXPECT_EQ(reader->waits(), 1u);
}

}  // namespace
}  // namespace capsift::io
