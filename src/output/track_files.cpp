/*
 * Owns the per-track output files of one extraction and counts what goes into each. The chosen
 * constructor fixes where outputs come from: a callback naming each track's target, one
 * already-opened output for a single track, or pending files in a folder. write streams display
 * sets through a per-track SupWriter, and fill has a caller write a whole track at once. finish
 * closes the writers and commit publishes a file.
 */
#include "capsift/track_files.hpp"

#include <algorithm>

namespace capsift {

TrackFiles::TrackFiles(std::filesystem::path directory) : directory_(std::move(directory)) {}

TrackFiles::TrackFiles(std::uint32_t track_id, OutputFile output)
    : opened_(std::move(output)), opened_id_(track_id) {}

TrackFiles::TrackFiles(std::function<std::string(std::uint32_t)> target_for)
    : target_for_(std::move(target_for)) {}

Result<OutputFile> TrackFiles::take_output(std::uint32_t track_id) {
  if (target_for_)
    return OutputFile::open(target_for_(track_id), "track" + std::to_string(track_id));
  if (!opened_id_) return OutputFile::pending(directory_, "track" + std::to_string(track_id));
  // The opened output belongs to its one track; the Extractor was narrowed
  // to that track, so no other reaches here.
  if (track_id != *opened_id_ || !opened_) return fail(PgsError::track_not_found(track_id));
  // The opened output is handed out once; asking for its track again fails.
  OutputFile output = std::move(*opened_);
  opened_.reset();
  return output;
}

Result<TrackFiles::Track*> TrackFiles::track(std::uint32_t track_id) {
  // The last track is checked before searching, which spares the search for consecutive sets of
  // one track; only an unseen id takes an output.
  if (!tracks_.empty() && tracks_.back().id == track_id) return &tracks_.back();
  const auto found = std::ranges::find(tracks_, track_id, &Track::id);
  if (found != tracks_.end()) return &*found;
  auto output = take_output(track_id);
  if (!output) return fail(std::move(output.error()));
  Track& t = tracks_.emplace_back(Track{track_id, 0, 0, 0, std::move(*output), std::nullopt});
  // The writer takes the descriptor; the Track keeps the OutputFile for commit.
  t.writer.emplace(SupWriter::over_fd(t.output.take_fd()));
  return &t;
}

Result<void> TrackFiles::write(std::uint32_t track_id, const DisplaySetView& set) {
  auto t = track(track_id);
  if (!t) return fail(std::move(t.error()));
  ++(*t)->display_sets;
  (*t)->segments += set.segments.size();
  (*t)->bytes += sup_size(set);
  return (*t)->writer->write(set);
}

Result<void> TrackFiles::ensure(std::uint32_t track_id) {
  auto t = track(track_id);
  if (!t) return fail(std::move(t.error()));
  return {};
}

Result<void> TrackFiles::fill(std::uint32_t track_id,
                              const std::function<Result<Counts>(int fd)>& fill, bool keep_empty) {
  auto output = take_output(track_id);
  if (!output) return fail(std::move(output.error()));
  auto counts = fill(output->fd());
  if (!counts) return fail(std::move(counts.error()));
  if (counts->display_sets == 0 && !keep_empty) return {};  // the file is removed
  tracks_.push_back(Track{track_id, counts->display_sets, counts->segments, counts->bytes,
                          std::move(*output), std::nullopt});
  return {};
}

Result<void> TrackFiles::finish() {
  for (auto& t : tracks_) {
    // Tracks written through fill have no writer. The first failure returns at once, before later
    // writers finish.
    if (!t.writer) continue;
    auto r = t.writer->finish();
    t.writer.reset();
    if (!r) return r;
  }
  return {};
}

Result<void> TrackFiles::commit(std::size_t index, const std::string& path) {
  OutputFile& output = tracks_[index].output;
  // Opened and callback outputs already know their target; pending ones are placed at `path`.
  return opened_id_ || target_for_ ? output.commit() : output.commit_to(path);
}

}  // namespace capsift
