#include "lib/chain.hpp"

#include <utility>

namespace capsift::lib {
namespace {

// The end of the span of display-set times the extraction covers, when
// known: the range's end, or the file's.
std::optional<double> span_end(const DemuxStage& demux, const ExtractOptions& options) {
  if (options.end_ms || !demux.reading()) return options.end_ms;
  return demux.reading()->duration_ms();
}

}  // namespace

Chain::Chain(std::unique_ptr<Demuxer> demuxer, const DemuxerEntry& entry,
             const ExtractOptions& options, std::vector<std::uint32_t> tracks,
             Progress& progress_view, std::uint64_t file_size)
    : demux(std::move(demuxer), &entry, options.start_ms),
      window(demux, options.start_ms, options.end_ms, std::move(tracks)),
      progress(window, demux, progress_view, options.start_ms, span_end(demux, options),
               file_size) {
  if (options.forced_only) forced.emplace(progress);
}

}  // namespace capsift::lib
