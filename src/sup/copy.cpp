#include "sup/copy.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "capsift/display_set.hpp"
#include "io/fd_source.hpp"
#include "io/reader.hpp"
#include "lib/seek_start.hpp"
#include "pgs/range_start.hpp"
#include "pgs/segment_header.hpp"
#include "sup/demuxer.hpp"
#include "sup/stream.hpp"

namespace capsift::sup {
namespace {

// Where copy_file_range cannot serve (another file system on an old kernel,
// special files, bytes that are no file), a plain read and write loop does.
constexpr std::size_t kFallbackChunk = 1 << 20;
// The walk reads headers and passes over object data; a small window keeps
// each read after a skipped payload from reading far into data not needed.
constexpr std::size_t kHeaderBuffer = 4096;

struct SupSpan {
  std::uint64_t begin;  // the PCS header
  std::uint64_t end;    // after the END segment
  double pts_ms;
  std::size_t segments;
  CompositionState composition;
};

Result<void> copy_range(const ByteSource& input, int out_fd, std::uint64_t offset,
                        std::uint64_t length) {
  auto in_off = static_cast<off_t>(offset);
  const int in_fd = io::descriptor_of(input);
  while (length > 0 && in_fd >= 0) {
    const ssize_t n =
        ::copy_file_range(in_fd, &in_off, out_fd, nullptr,
                          static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      length -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return fail(IoError::unexpected_eof("failed to fill whole buffer"));
    // EBADF: an output opened for appending (a shell's ">>").
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
        errno != EBADF) {
      return fail(IoError::from_errno(errno));
    }
    break;
  }
  if (length == 0) return {};
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kFallbackChunk);
  while (length > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kFallbackChunk));
    auto got = input.read_at(static_cast<std::uint64_t>(in_off), {buffer.get(), want});
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) return fail(IoError::unexpected_eof("failed to fill whole buffer"));
    for (std::size_t done = 0; done < *got;) {
      const ssize_t put = ::write(out_fd, buffer.get() + done, *got - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return fail(IoError::from_errno(put < 0 ? errno : EIO));
      done += static_cast<std::size_t>(put);
    }
    in_off += static_cast<off_t>(*got);
    length -= *got;
  }
  return {};
}

// Segment headers (and PCS payloads) read with positioned reads through a
// small window: after a skipped payload one system call fetches the next
// header and, usually, the small segments after it.
class HeaderWalk {
 public:
  HeaderWalk(const ByteSource& input, std::uint64_t file_size)
      : input_(&input), file_size_(file_size) {}

  // The next display set's range from `pos_`, or nothing at the end; the
  // errors are those of SupDemuxer::next_display_set.
  std::optional<Result<SupSpan>> next() {
    for (;;) {
      if (pos_ >= file_size_) {
        // A display set cut short after a whole segment ends at the file's
        // end, without its END.
        auto set = assembler_.finish();
        if (!set) return std::nullopt;
        return Result<SupSpan>(
            SupSpan{last_pcs_, pos_, set->pts_ms, set->segments.size(), set->composition_state});
      }
      if (file_size_ - pos_ < kPgsHeaderSize) {
        return Result<SupSpan>(fail(IoError::unexpected_eof("unexpected EOF in middle of read")));
      }
      auto bytes = view(pos_, kPgsHeaderSize);
      if (!bytes) return Result<SupSpan>(fail(std::move(bytes.error())));
      const auto header = pgs::decode_header(bytes->first<kPgsHeaderSize>());
      if (!header) return Result<SupSpan>(fail(std::move(header.error())));
      const auto type = header->type();
      if (!type) return Result<SupSpan>(fail(pgs::unknown_segment_type(header->type_code)));
      const std::uint64_t size = header->size;
      const std::uint64_t at = pos_;
      if (file_size_ - pos_ - kPgsHeaderSize < size) {
        return Result<SupSpan>(fail(IoError::unexpected_eof("failed to fill whole buffer")));
      }
      PgsSegment segment{{}, header->pts, header->dts, *type};
      // Grouping needs only the PCS payload (its composition state).
      if (*type == SegmentType::Pcs) {
        auto payload = view(at + kPgsHeaderSize, static_cast<std::size_t>(size));
        if (!payload) return Result<SupSpan>(fail(std::move(payload.error())));
        segment.payload.assign(payload->begin(), payload->end());
        last_pcs_ = at;
      }
      pos_ = at + kPgsHeaderSize + size;
      if (auto set = assembler_.push(std::move(segment))) {
        // The set runs from the PCS that opened it to the END just read;
        // every segment between them belongs to it.
        return Result<SupSpan>(
            SupSpan{last_pcs_, pos_, set->pts_ms, set->segments.size(), set->composition_state});
      }
    }
  }

  void start_at(std::uint64_t offset) { pos_ = offset; }

 private:
  Result<std::span<const std::uint8_t>> view(std::uint64_t offset, std::size_t n) {
    if (offset >= window_offset_ && offset + n <= window_offset_ + window_.size()) {
      return std::span<const std::uint8_t>(window_).subspan(offset - window_offset_, n);
    }
    std::vector<std::uint8_t>& into = n <= kHeaderBuffer ? window_ : scratch_;
    into.resize(n <= kHeaderBuffer ? kHeaderBuffer : n);
    std::size_t got = 0;
    while (got < into.size()) {
      auto r = input_->read_at(offset + got, std::span(into).subspan(got));
      if (!r) return fail(std::move(r.error()));
      if (*r == 0) break;
      got += *r;
    }
    into.resize(got);
    if (&into == &window_) window_offset_ = offset;
    if (got < n) return fail(IoError::unexpected_eof("failed to fill whole buffer"));
    return std::span<const std::uint8_t>(into).first(n);
  }

  const ByteSource* input_;
  std::uint64_t file_size_;
  std::uint64_t pos_ = 0;
  std::uint64_t last_pcs_ = 0;
  DisplaySetAssembler assembler_;
  std::vector<std::uint8_t> window_;
  std::uint64_t window_offset_ = 0;
  std::vector<std::uint8_t> scratch_;
};

// Where the reading's start search for `start_ms` lands: a segment header
// before the first display set at or after it.
Result<std::uint64_t> landing(const std::shared_ptr<const ByteSource>& input, double start_ms) {
  SupDemuxer seeker(io::SeekBufReader::with_capacity(io::kSmallBuffer, input));
  lib::seek_start(kSupDemuxer, seeker, start_ms);
  return seeker.reader().position();
}

// Reads again from earlier starts for the entry point that the first display
// set in range depends on; on success `hold` holds the sets from it on.
void look_back(const std::shared_ptr<const ByteSource>& input, std::uint64_t file_size,
               double start_ms, pgs::EntryHold<SupSpan>& hold) {
  pgs::look_back_for_entry(start_ms, [&](double from_ms) {
    pgs::LookbackPass seen;
    HeaderWalk walk(*input, file_size);
    if (from_ms > 0.0) {
      auto at = landing(input, from_ms);
      if (!at) {
        seen.done = true;
        return seen;
      }
      walk.start_at(*at);
    }
    pgs::EntryHold<SupSpan> found;
    while (auto span = walk.next()) {
      if (!*span || (*span)->pts_ms >= start_ms) break;
      const SupSpan& s = **span;
      if (!seen.earliest_ms) seen.earliest_ms = s.pts_ms;
      found.skip(s, s.composition, static_cast<std::size_t>(s.end - s.begin));
    }
    if (found.has_entry()) {
      hold = std::move(found);
      seen.done = true;
    }
    return seen;
  });
}

}  // namespace

Result<CopiedSets> copy_display_sets(const std::shared_ptr<const ByteSource>& input,
                                     std::optional<double> start_ms, std::optional<double> end_ms,
                                     int out_fd) {
  const std::uint64_t file_size = input->size().value_or(0);
  HeaderWalk walk(*input, file_size);
  if (start_ms) {
    // The seek of the reading state finds where to begin.
    auto at = landing(input, *start_ms);
    if (!at) return fail(std::move(at.error()));
    walk.start_at(*at);
  }

  CopiedSets copied;
  // Adjacent display sets are copied as one range.
  std::uint64_t run_begin = 0, run_end = 0;
  const auto take = [&](const SupSpan& s) -> Result<void> {
    ++copied.display_sets;
    copied.segments += s.segments;
    copied.bytes += s.end - s.begin;
    if (s.begin != run_end) {
      if (auto r = copy_range(*input, out_fd, run_begin, run_end - run_begin); !r) {
        return fail(std::move(r.error()));
      }
      run_begin = s.begin;
    }
    run_end = s.end;
    return {};
  };
  // The sets before the start that the first one in range needs.
  pgs::EntryHold<SupSpan> hold;
  bool started = !start_ms;
  while (auto span = walk.next()) {
    if (!*span) {
      // The display sets before damage are whole, and are kept.
      copied.input_error = std::move(span->error());
      break;
    }
    const SupSpan& s = **span;
    if (end_ms && s.pts_ms > *end_ms) break;
    if (start_ms && s.pts_ms < *start_ms) {
      if (!started) hold.skip(s, s.composition, static_cast<std::size_t>(s.end - s.begin));
      continue;
    }
    if (!started) {
      started = true;
      if (!pgs::is_entry_point(s.composition) && !hold.has_entry()) {
        look_back(input, file_size, *start_ms, hold);
      }
      for (const SupSpan& held : hold.release(s.composition)) {
        if (auto r = take(held); !r) return fail(std::move(r.error()));
      }
    }
    if (auto r = take(s); !r) return fail(std::move(r.error()));
  }
  if (auto r = copy_range(*input, out_fd, run_begin, run_end - run_begin); !r) {
    return fail(std::move(r.error()));
  }
  return copied;
}

}  // namespace capsift::sup
