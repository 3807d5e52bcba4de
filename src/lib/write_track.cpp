#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <utility>

#include "capsift/edit.hpp"
#include "capsift/extractor.hpp"
#include "capsift/sup_writer.hpp"
#include "lib/demuxer.hpp"
#include "lib/extractor_access.hpp"

namespace capsift {
namespace {

bool selects(const Extractor& extractor, std::uint32_t track_id) {
  for (const PgsTrackInfo& track : extractor.tracks()) {
    if (track.track_id == track_id) return true;
  }
  return false;
}

// Writes what `pass` makes of each display set of track `track_id` to
// `out_fd`, display set by display set. `pass` hands the display sets to
// write to its second argument; an error it returns, other than one of
// writing, ends the run as a failure. `finish` runs after the last display
// set, with the same writing function.
using WriteSet = std::function<Result<void>(const DisplaySetView&)>;
using Pass = std::function<Result<void>(const DisplaySetView&, const WriteSet&)>;

Result<SupWritten> write_sets(Extractor extractor, std::uint32_t track_id, int out_fd,
                              const Pass& pass,
                              const std::function<Result<void>(const WriteSet&)>& finish) {
  SupWritten written;
  // The writer closes its descriptor; the caller keeps `out_fd`.
  const int fd = ::fcntl(out_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(IoError::from_errno(errno));
  SupWriter out = SupWriter::over_fd(fd);
  std::optional<PgsError> write_error;
  std::optional<PgsError> pass_error;
  const WriteSet write = [&](const DisplaySetView& set) -> Result<void> {
    auto r = out.write(set);
    if (!r) {
      write_error = r.error();
      return r;
    }
    ++written.display_sets;
    written.segments += set.segments.size();
    written.bytes += sup_size(set);
    return {};
  };
  auto visited = std::move(extractor).visit_views_by_track(
      [&](const PgsTrackInfo& track, const DisplaySetView& set) -> Result<void> {
        if (track.track_id != track_id) return {};
        auto r = pass(set, write);
        if (!r && !write_error) pass_error = r.error();
        return r;
      });
  if (!write_error && !pass_error) {
    if (auto r = finish(write); !r && !write_error) pass_error = r.error();
  }
  auto finished = out.finish();
  if (write_error) return fail(std::move(*write_error));
  if (pass_error) return fail(std::move(*pass_error));
  if (!finished) return fail(std::move(finished.error()));
  if (!visited) written.input_error = std::move(visited.error());
  return written;
}

}  // namespace

Result<SupWritten> write_track_sup(Extractor extractor, std::uint32_t track_id, int out_fd) {
  if (!selects(extractor, track_id)) return SupWritten{};
  lib::Demuxer* reading = lib::ExtractorAccess::untouched_reading(extractor);
  const lib::DemuxerEntry& entry = lib::ExtractorAccess::container(extractor);
  if (reading && entry.copy_sup != nullptr && !extractor.options().forced_only) {
    return entry.copy_sup(*reading, out_fd);
  }
  return write_sets(
      std::move(extractor), track_id, out_fd,
      [](const DisplaySetView& set, const WriteSet& write) { return write(set); },
      [](const WriteSet&) -> Result<void> { return {}; });
}

Result<SupWritten> write_edited_track_sup(Extractor extractor, std::uint32_t track_id,
                                          const Edit& edit, int out_fd) {
  auto editor = TrackEditor::create(edit);
  if (!editor) return fail(std::move(editor.error()));
  if (!selects(extractor, track_id)) return SupWritten{};
  auto written = write_sets(
      std::move(extractor), track_id, out_fd,
      [&](const DisplaySetView& set, const WriteSet& write) { return editor->push(set, write); },
      [&](const WriteSet& write) { return editor->finish(write); });
  if (written) written->dropped = editor->dropped();
  return written;
}

}  // namespace capsift
