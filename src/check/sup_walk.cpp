#include "check/sup_walk.hpp"

#include <utility>

#include "capsift/limits.hpp"
#include "check/findings.hpp"
#include "pgs/segment_header.hpp"
#include "sup/stream.hpp"

namespace capsift::check {
SupWalk::SupWalk(io::SeekBufReader reader, std::uint64_t file_size)
    : reader_(std::move(reader)), file_size_(file_size) {}

void SupWalk::add(std::vector<Finding>& out, FindingKind kind, std::optional<std::uint64_t> pts,
                  std::string message) {
  // Findings stay in file order: a run of stray segments before this one is
  // reported first.
  flush_stray(out);
  // Inside an open display set a finding belongs to it.
  if (open_) {
    out.push_back(Finding{kind, begun_ - 1, open_->pts, std::move(message)});
  } else {
    out.push_back(Finding{kind, std::nullopt, pts, std::move(message)});
  }
}

void SupWalk::flush_stray(std::vector<Finding>& out) {
  if (stray_count_ == 0) return;
  out.push_back(Finding{FindingKind::OutsideDisplaySet, std::nullopt, stray_pts_,
                        std::to_string(stray_count_) +
                            (stray_count_ == 1 ? " segment" : " segments") +
                            " outside any display set (before a PCS or after an END)"});
  stray_count_ = 0;
}

std::optional<DisplaySet> SupWalk::take_open() {
  open_bytes_ = 0;
  return std::exchange(open_, std::nullopt);
}

Result<void> SupWalk::pass_over_garbage(std::uint64_t offset, std::vector<Finding>& out) {
  if (auto r = reader_.seek_to(offset + 1); !r) return r;
  auto found = sup::resync_to_segment(reader_, file_size_);
  const std::uint64_t end = found ? reader_.position() : file_size_;
  if (!found) done_ = true;
  add(out, FindingKind::TrailingBytes, std::nullopt,
      std::to_string(end - offset) + " bytes at offset " + std::to_string(offset) +
          (end == file_size_ ? " to the end of the file" : "") + " are not a segment");
  return {};
}

Result<std::optional<DisplaySet>> SupWalk::next(std::vector<Finding>& out) {
  while (!done_) {
    const std::uint64_t offset = reader_.position();
    if (offset >= file_size_) break;
    const std::uint64_t remaining = file_size_ - offset;
    if (remaining < kPgsHeaderSize) {
      std::uint8_t head[kPgsHeaderSize];
      auto read = reader_.read_exact(std::span(head).first(remaining));
      if (!read) return fail(std::move(read.error()));
      const bool header = head[0] == 'P' && (remaining < 2 || head[1] == 'G');
      add(out, header ? FindingKind::TruncatedSegment : FindingKind::TrailingBytes, std::nullopt,
          header ? "the file ends inside a segment header, " + std::to_string(remaining) +
                       " bytes from its end"
                 : std::to_string(remaining) + " bytes at offset " + std::to_string(offset) +
                       " to the end of the file are not a segment");
      break;
    }
    std::uint8_t bytes[kPgsHeaderSize];
    if (auto read = reader_.read_exact(bytes); !read) return fail(std::move(read.error()));
    if (!pgs::starts_with_magic(bytes)) {
      if (auto r = pass_over_garbage(offset, out); !r) return fail(std::move(r.error()));
      continue;
    }
    const auto header = pgs::read_header_fields(bytes);
    if (header.size > remaining - kPgsHeaderSize) {
      add(out, FindingKind::TruncatedSegment, header.pts,
          "the segment at offset " + std::to_string(offset) + " (type " +
              hex_byte(header.type_code) + ") declares " + std::to_string(header.size) +
              " payload bytes, the file holds " + std::to_string(remaining - kPgsHeaderSize));
      break;
    }
    const auto type = header.type();
    if (!type) {
      add(out, FindingKind::UnknownSegment, header.pts,
          "segment type " + hex_byte(header.type_code) + " at offset " + std::to_string(offset) +
              " (" + std::to_string(header.size) + " bytes)");
      if (auto r = reader_.skip(header.size); !r) return fail(std::move(r.error()));
      continue;
    }
    auto payload = reader_.read_bytes(header.size);
    if (!payload) return fail(std::move(payload.error()));
    PgsSegment segment{std::move(*payload), header.pts, header.dts, *type};

    if (*type == SegmentType::Pcs) {
      flush_stray(out);
      auto previous = take_open();
      const auto state = segment.payload.size() >= 8
                             ? composition_state_from_byte(segment.payload[7])
                             : std::nullopt;
      const std::uint64_t pts = segment.pts;
      open_ = DisplaySet{
          {}, pts, static_cast<double>(pts) / 90.0, state.value_or(CompositionState::Normal)};
      open_bytes_ = kPgsHeaderSize + segment.payload.size();
      open_->segments.push_back(std::move(segment));
      ++begun_;
      if (previous) return previous;
      continue;
    }
    if (!open_) {
      if (stray_count_++ == 0) stray_pts_ = segment.pts;
      continue;
    }
    open_bytes_ += kPgsHeaderSize + segment.payload.size();
    open_->segments.push_back(std::move(segment));
    if (*type == SegmentType::End || open_bytes_ > kMaxDisplaySetSize) return take_open();
  }
  done_ = true;
  flush_stray(out);
  return take_open();
}

}  // namespace capsift::check
