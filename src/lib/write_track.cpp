#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "capsift/extractor.hpp"
#include "capsift/sup_writer.hpp"
#include "lib/demuxer.hpp"

namespace capsift {
Result<SupWritten> write_track_sup(Extractor extractor, std::uint32_t track_id, int out_fd) {
  SupWritten written;
  bool selected = false;
  for (const PgsTrackInfo& track : extractor.tracks()) selected |= track.track_id == track_id;
  if (!selected) return written;
  lib::Demuxer* reading = extractor.untouched_reading();
  if (reading && extractor.container().copy_sup != nullptr && !extractor.options().forced_only) {
    return extractor.container().copy_sup(*reading, out_fd);
  }

  // The writer closes its descriptor; the caller keeps `out_fd`.
  const int fd = ::fcntl(out_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(IoError::from_errno(errno));
  SupWriter out = SupWriter::over_fd(fd);
  std::optional<PgsError> write_error;
  auto visited = std::move(extractor).visit_views_by_track(
      [&](const PgsTrackInfo& track, const DisplaySetView& set) -> Result<void> {
        if (track.track_id != track_id) return {};
        auto r = out.write(set);
        if (!r) {
          write_error = r.error();
          return r;
        }
        ++written.display_sets;
        written.segments += set.segments.size();
        written.bytes += sup_size(set);
        return {};
      });
  auto finished = out.finish();
  if (write_error) return fail(std::move(*write_error));
  if (!finished) return fail(std::move(finished.error()));
  if (!visited) written.input_error = std::move(visited.error());
  return written;
}

}  // namespace capsift
