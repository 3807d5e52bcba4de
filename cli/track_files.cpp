/*
 * Keeps one temporary file per subtitle track and moves each to its final name at the end. write,
 * ensure and fill all go through track(), which finds a track or creates its temporary file and
 * streaming writer on first use, so tracks_ keeps the order in which tracks first appear. finish()
 * closes the writers, and commit() then renames each file into place. The destructor deletes every
 * temporary file that was never committed.
 */
#include "track_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "io/writer.hpp"

namespace capsift::cli {
namespace {

// Copies `from` over `to` (created or truncated): the fallback when a rename
// cannot cross file systems.
Result<void> copy_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto in = io::File::open(from);
  if (!in) return fail(std::move(in.error()));
  auto out = io::BufWriter::create(to, 1 << 20);
  if (!out) return fail(std::move(out.error()));
  // One 1 MiB buffer for reading, matching the writer's buffer size.
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in->fd(), buffer.get(), 1 << 20);
    // A read cut short by a signal is retried rather than treated as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(IoError::from_errno(errno));
    if (n == 0) break;
    if (auto r = out->write({buffer.get(), static_cast<std::size_t>(n)}); !r) return r;
  }
  return out->finish();
}

}  // namespace

TrackFiles::TrackFiles(std::filesystem::path directory) : directory_(std::move(directory)) {}

TrackFiles::~TrackFiles() {
  for (auto& t : tracks_) {
    // Closes the writer before its file is deleted.
    t.writer.reset();
    std::error_code ignored;
    // An empty path means the file was committed or never created, so there is nothing to delete.
    if (!t.temp.empty()) std::filesystem::remove(t.temp, ignored);
  }
}

Result<TrackFiles::Track*> TrackFiles::track(std::uint32_t track_id) {
  // Consecutive display sets usually belong to the same track, so the last track is checked before
  // searching.
  if (!tracks_.empty() && tracks_.back().id == track_id) return &tracks_.back();
  const auto found = std::ranges::find(tracks_, track_id, &Track::id);
  if (found != tracks_.end()) return &*found;
  // Including the process id keeps two runs in one directory from sharing a file, e.g.
  // ".capsift-1234-track4608.tmp".
  const std::string name =
      ".capsift-" + std::to_string(::getpid()) + "-track" + std::to_string(track_id) + ".tmp";
  Track& t = tracks_.emplace_back();
  t.id = track_id;
  t.temp = directory_.empty() ? std::filesystem::path(name) : directory_ / name;
  auto writer = lib::SupWriter::create_streaming(t.temp);
  if (!writer) {
    t.temp.clear();  // nothing to remove
    return fail(std::move(writer.error()));
  }
  t.writer.emplace(std::move(*writer));
  return &t;
}

Result<void> TrackFiles::write(std::uint32_t track_id, const DisplaySet& set) {
  auto t = track(track_id);
  if (!t) return fail(std::move(t.error()));
  ++(*t)->display_sets;
  (*t)->segments += set.segments.size();
  return (*t)->writer->write(set);
}

Result<void> TrackFiles::ensure(std::uint32_t track_id) {
  auto t = track(track_id);
  if (!t) return fail(std::move(t.error()));
  return {};
}

Result<void> TrackFiles::fill(std::uint32_t track_id,
                              const std::function<Result<Counts>(int fd)>& fill, bool keep_empty) {
  auto t = track(track_id);
  if (!t) return fail(std::move(t.error()));
  if (auto r = (*t)->writer->finish(); !r) return r;  // created, empty
  (*t)->writer.reset();
  const int fd = ::open((*t)->temp.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(IoError::from_errno(errno));
  // Owns the descriptor and closes it on every return path.
  const io::File file(fd);
  auto counts = fill(fd);
  if (!counts) return fail(std::move(counts.error()));
  (*t)->display_sets = counts->display_sets;
  (*t)->segments = counts->segments;
  if (counts->display_sets == 0 && !keep_empty) {
    std::error_code ignored;
    std::filesystem::remove((*t)->temp, ignored);
    // Erasing invalidates `*t`, so nothing after this line may use it.
    tracks_.erase(tracks_.begin() + (*t - tracks_.data()));
  }
  return {};
}

Result<void> TrackFiles::finish() {
  for (auto& t : tracks_) {
    if (!t.writer) continue;
    auto r = t.writer->finish();
    // The writer is closed even when finishing fails; tracks after it keep their writers.
    t.writer.reset();
    if (!r) return r;
  }
  return {};
}

Result<void> TrackFiles::commit(std::size_t index, const std::filesystem::path& path) {
  Track& t = tracks_[index];
  std::filesystem::path target = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    // Replace the file the link names, as writing through the link would.
    const auto resolved = std::filesystem::canonical(path, ec);
    // If the link cannot be resolved, the rename replaces the link itself.
    if (!ec) target = resolved;
  }
  if (std::rename(t.temp.c_str(), target.c_str()) != 0) {
    // EXDEV means the target is on another file system, so the data is copied and the temporary
    // file removed.
    if (errno != EXDEV) return fail(IoError::from_errno(errno));
    if (auto r = copy_over(t.temp, target); !r) return r;
    std::filesystem::remove(t.temp, ec);
  }
  // Clearing the path keeps the destructor from deleting the committed file.
  t.temp.clear();
  return {};
}

}  // namespace capsift::cli
