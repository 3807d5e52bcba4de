/*
 * SeekBufReader reads a ByteSource through one buffer. pos_ is the next unread byte, filled_ is
 * the end of the valid bytes, file_offset_ is where the next source read starts, and position_ is
 * the caller's logical position, so between calls position_ is file_offset_ less the buffered
 * bytes. Seeks move only file_offset_, with no call to the source. Counters record source reads,
 * seeks, waits and bytes consumed.
 */
#include "io/reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "bytes/endian.hpp"
#include "io/extents_source.hpp"

namespace capsift::io {

PgsError cut_short(std::string_view what, std::uint64_t offset, std::uint64_t end,
                   std::uint64_t file_size) {
  return IoError::unexpected_eof(std::string(what) + " at byte " + std::to_string(offset) +
                                 " runs to byte " + std::to_string(end) +
                                 ", past the end of the file at byte " + std::to_string(file_size));
}

// Only errors whose cause is an IoError of Kind::Os count.
bool is_read_failure(const PgsError& error) {
  const IoError* cause = error.cause();
  return cause != nullptr && cause->kind() == IoError::Kind::Os;
}

// extents_ is non-null only over an ExtentsSource, and is then used to tell fetched offsets from
// trips to storage.
SeekBufReader::SeekBufReader(std::size_t capacity, std::shared_ptr<const ByteSource> source)
    : source_(std::move(source)),
      extents_(dynamic_cast<const ExtentsSource*>(source_.get())),
      buf_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
      capacity_(capacity) {}

SeekBufReader SeekBufReader::with_capacity(std::size_t capacity,
                                           std::shared_ptr<const ByteSource> source) {
  return SeekBufReader(capacity, std::move(source));
}

SeekBufReader SeekBufReader::over_bytes(std::span<const std::uint8_t> bytes, std::size_t capacity) {
  // With a null owner, the caller must keep `bytes` alive for the reader's life.
  return SeekBufReader(capacity, memory_source(bytes, nullptr));
}

Result<SeekBufReader> SeekBufReader::open(const std::filesystem::path& path, std::size_t capacity) {
  auto source = file_source(path);
  if (!source) return fail(std::move(source.error()));
  return SeekBufReader(capacity, std::move(*source));
}

// Only grows. Unread bytes move to the front of the new buffer and consumed ones are dropped, so
// position_ and file_offset_ are unchanged.
void SeekBufReader::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  const std::size_t kept = buffered();
  std::memcpy(larger.get(), buf_.get() + pos_, kept);
  buf_ = std::move(larger);
  capacity_ = capacity;
  pos_ = 0;
  filled_ = kept;
}

Result<std::size_t> SeekBufReader::os_read(std::uint8_t* dst, std::size_t n) {
  // A read counts as a source read unless the fetched extents hold its offset.
  if (extents_ == nullptr || !extents_->holds(file_offset_)) ++os_reads_;
  // With note_waits_, waits_ counts the reads the source reports as having waited.
  if (note_waits_) {
    auto read = source_->read_at_noting_wait(file_offset_, {dst, n});
    if (!read) return fail(std::move(read.error()));
    waits_ += read->waited ? 1 : 0;
    file_offset_ += read->got;
    return read->got;
  }
  auto got = source_->read_at(file_offset_, {dst, n});
  if (got) file_offset_ += *got;
  return got;
}

Result<void> SeekBufReader::os_seek(std::uint64_t offset) {
  ++os_seeks_;
  // Rejected like lseek would, as off_t is signed.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return fail(IoError::from_errno(EINVAL));
  file_offset_ = offset;
  return {};
}

// Returns at most one buffer's worth and may be short; 0 means the source ended. With an empty
// buffer, a dst of at least capacity is read straight into dst; otherwise the buffer is refilled
// and copied from. For example, with capacity 8192, a dst of 100 fills the buffer and copies 100.
// It leaves position_ to its callers.
Result<std::size_t> SeekBufReader::transfer(std::span<std::uint8_t> dst) {
  if (buffered() == 0) {
    if (dst.size() >= capacity_) {
      discard();
      return os_read(dst.data(), dst.size());
    }
    auto got = os_read(buf_.get(), capacity_);
    if (!got) return got;
    pos_ = 0;
    filled_ = *got;
  }
  const std::size_t n = std::min(buffered(), dst.size());
  std::memcpy(dst.data(), buf_.get() + pos_, n);
  pos_ += n;
  return n;
}

Result<std::size_t> SeekBufReader::read(std::span<std::uint8_t> dst) {
  auto got = transfer(dst);
  if (got) {
    position_ += *got;
    bytes_read_ += *got;
  }
  return got;
}

std::unexpected<PgsError> SeekBufReader::failed_read(Result<std::size_t> got) {
  // The transfers took bytes that position() does not count. Put the file
  // back at position() with an empty buffer, so that the reader is where the
  // call found it: callers that go on after a failed read (container
  // detection does) then read the right bytes.
  discard();
  (void)os_seek(position_);
  if (!got) return fail(std::move(got.error()));
  // A successful read of 0 bytes means the source ended before dst was full.
  return fail(IoError::unexpected_eof("failed to fill whole buffer"));
}

Result<void> SeekBufReader::read_exact(std::span<std::uint8_t> dst) {
  // The whole request is served from the buffer with no source call.
  if (buffered() >= dst.size()) {
    if (!dst.empty()) std::memcpy(dst.data(), buf_.get() + pos_, dst.size());
    pos_ += dst.size();
  } else {
    std::size_t done = 0;
    while (done < dst.size()) {
      auto got = transfer(dst.subspan(done));
      if (!got || *got == 0) return failed_read(std::move(got));
      done += *got;
    }
  }
  position_ += dst.size();
  bytes_read_ += dst.size();
  return {};
}

Result<std::vector<std::uint8_t>> SeekBufReader::read_bytes(std::size_t n) {
  // The same transfers as read_exact, appended straight from the buffer so
  // that the vector is not zero-filled first; only a request of at least the
  // buffer's capacity is read directly into (zeroed) memory.
  std::vector<std::uint8_t> out;
  if (n >= capacity_) {
    out.resize(n);
    if (auto r = read_exact(out); !r) return fail(std::move(r.error()));
    return out;
  }
  out.reserve(n);
  while (out.size() < n) {
    if (buffered() == 0) {
      auto got = os_read(buf_.get(), capacity_);
      // Zero bytes before n is reached means the source ended; failed_read also restores the
      // position.
      if (!got || *got == 0) return failed_read(std::move(got));
      pos_ = 0;
      filled_ = *got;
    }
    const std::size_t take = std::min(buffered(), n - out.size());
    out.insert(out.end(), buf_.get() + pos_, buf_.get() + pos_ + take);
    pos_ += take;
  }
  position_ += n;
  bytes_read_ += n;
  return out;
}

Result<void> SeekBufReader::fill_buffer(std::size_t n) {
  // n is capped at capacity. Unread bytes move to the front and one read is made for the rest, so
  // fewer than n may be buffered afterwards (a short read or the end) without an error.
  n = std::min(n, capacity_);
  if (buffered() >= n) return {};
  // Over fetched extents, the bytes at the position were fetched with all
  // the caller will read of them: filling on past them would be a trip to
  // the storage for bytes no one reads.
  if (extents_ != nullptr && buffered() > 0 && !extents_->holds(file_offset_) &&
      extents_->holds(position_)) {
    return {};
  }
  const std::size_t kept = buffered();
  if (kept > 0) std::memmove(buf_.get(), buf_.get() + pos_, kept);
  pos_ = 0;
  filled_ = kept;
  auto got = os_read(buf_.get() + kept, n - kept);
  if (!got) return fail(std::move(got.error()));
  filled_ += *got;
  return {};
}

// The buffered head is copied first, then the rest is read straight into `out`. When the buffer
// covered all of n it stays valid and is kept.
Result<std::vector<std::uint8_t>> SeekBufReader::read_bytes_direct(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  const std::size_t head = std::min(buffered(), n);
  if (head > 0) std::memcpy(out.data(), buf_.get() + pos_, head);
  pos_ += head;
  for (std::size_t done = head; done < n;) {
    auto got = os_read(out.data() + done, n - done);
    if (!got || *got == 0) return failed_read(std::move(got));
    done += *got;
  }
  // The buffer no longer ends where the file offset stands: drop it, so a
  // seek back never reuses it.
  if (head < n) discard();
  position_ += n;
  bytes_read_ += n;
  return out;
}

Result<std::string> SeekBufReader::read_string(std::size_t n) {
  auto bytes = read_bytes(n);
  if (!bytes) return fail(std::move(bytes.error()));
  if (auto fault = utf8_error(*bytes)) return fail(IoError::invalid_data(std::move(*fault)));
  return std::string(bytes->begin(), bytes->end());
}

// Returns false only when the source ends before the first byte, as a clean end; an end partway
// through is an error. position_ advances with each transfer, so the bytes taken before an error
// stay consumed.
Result<bool> SeekBufReader::try_read_exact(std::span<std::uint8_t> dst) {
  std::size_t done = 0;
  while (done < dst.size()) {
    auto got = transfer(dst.subspan(done));
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) {
      if (done == 0) return false;
      return fail(IoError::unexpected_eof("unexpected EOF in middle of read"));
    }
    done += *got;
    position_ += *got;
    bytes_read_ += *got;
  }
  return true;
}

Result<std::uint64_t> SeekBufReader::read_uint_be(std::size_t n) {
  std::uint8_t bytes[8];
  // At most 8 bytes are read, since they must fit a uint64.
  if (n > sizeof bytes) n = sizeof bytes;  // callers never ask for more
  if (auto r = read_exact({bytes, n}); !r) return fail(std::move(r.error()));
  return bytes::load_be({bytes, n});
}

Result<void> SeekBufReader::skip(std::uint64_t n) {
  if (n == 0) return {};
  // A skip within the buffered bytes only moves pos_.
  if (n <= buffered()) {
    pos_ += n;
  } else {
    // Seeks past the buffered bytes: with 100 buffered, skipping 300 seeks to file_offset_ + 200.
    // The target saturates at UINT64_MAX. Unlike drain, bytes_read_ is not counted.
    const std::uint64_t rest = n - buffered();
    if (rest > static_cast<std::uint64_t>(INT64_MAX)) {
      return fail(IoError::invalid_data("skip distance out of range"));
    }
    // Seek before dropping the buffer: a failed seek then leaves the
    // reader as it was.
    const std::uint64_t target =
        rest > UINT64_MAX - file_offset_ ? UINT64_MAX : file_offset_ + rest;
    if (auto r = os_seek(target); !r) return r;
    discard();
  }
  position_ += n;
  return {};
}

// Reads and drops n bytes through the buffer, counting them in bytes_read_; the end of the source
// before n is reached is an error.
Result<void> SeekBufReader::drain(std::uint64_t n) {
  while (n > 0) {
    if (buffered() == 0) {
      auto got = os_read(buf_.get(), capacity_);
      if (!got) return fail(std::move(got.error()));
      pos_ = 0;
      filled_ = *got;
      if (filled_ == 0) return fail(IoError::unexpected_eof("unexpected EOF during drain"));
    }
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffered()));
    pos_ += take;
    n -= take;
    position_ += take;
    bytes_read_ += take;
  }
  return {};
}

Result<void> SeekBufReader::seek_to(std::uint64_t offset) {
  if (offset == position_) return {};
  // Forward within the buffered bytes, or backward within the consumed bytes before pos_, the
  // buffer is reused. For example, at position 1000 with pos_ 300 and 200 buffered, 800 gives pos_
  // 100, 1150 gives pos_ 450, and 1300 seeks the source.
  if (offset > position_ && offset - position_ <= buffered()) {
    pos_ += offset - position_;
  } else if (offset < position_ && position_ - offset <= pos_) {
    pos_ -= position_ - offset;  // still in the buffer: a step back
  } else {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
      return fail(IoError::invalid_data("seek offset out of range"));
    }
    if (auto r = os_seek(offset); !r) return r;
    discard();
  }
  position_ = offset;
  return {};
}

}  // namespace capsift::io
