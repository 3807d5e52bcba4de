#include "mkv/cue_fetch.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "capsift/limits.hpp"
#include "ebml/element.hpp"
#include "ebml/ids.hpp"
#include "ebml/vint.hpp"
#include "io/extents_source.hpp"
#include "io/read_plan.hpp"
#include "mkv/block.hpp"

namespace capsift::mkv {

namespace {

constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
// A Cluster's ID (4 bytes) and size (1 to 8 bytes) before its data.
constexpr std::uint64_t kClusterIdSize = 4;
constexpr std::uint64_t kClusterHeaderMax = kClusterIdSize + 8;
// The most an exact first wave reads of one block: larger blocks cost a
// second request, which is little beside their own bytes.
constexpr std::uint64_t kMaxFirstRead = 64 * 1024;

// Adds the need [begin, end) cut to the file's `size`; nothing where it
// starts at or past the end.
void need(std::vector<io::ByteRange>& needs, std::uint64_t begin, std::uint64_t end,
          std::uint64_t size) {
  end = std::min(end, size);
  if (begin < end) needs.push_back({begin, end - begin});
}

// The planned reads of `needs`, the ones past `budget` bytes dropped.
std::vector<io::ByteRange> plan_within(std::span<const io::ByteRange> needs,
                                       const io::PlanRules& rules, std::uint64_t& budget) {
  std::vector<io::ByteRange> reads = io::plan_reads(needs, rules);
  std::size_t kept = 0;
  for (; kept < reads.size() && reads[kept].length <= budget; ++kept) budget -= reads[kept].length;
  reads.resize(kept);
  return reads;
}

// Where the block a cue point names lies, [begin, end), as far as the
// fetched bytes tell: nothing when they do not hold its headers or the
// element there is no block of known size.
std::optional<io::ByteRange> block_extent(io::SeekBufReader& reader, const PgsCuePoint& point) {
  const std::uint64_t cluster = point.cluster_position;
  if (!reader.seek_to(cluster)) return std::nullopt;
  auto id = ebml::read_element_id(reader);
  if (!id || id->value != ebml::id::kCluster) return std::nullopt;
  if (!ebml::read_element_size(reader)) return std::nullopt;
  const std::uint64_t data_start = reader.position();
  if (*point.relative_position > kNoEnd - data_start) return std::nullopt;
  const std::uint64_t position = data_start + *point.relative_position;
  if (!reader.seek_to(position)) return std::nullopt;
  auto element = ebml::read_element_header(reader);
  if (!element || element->size == ebml::kUnknownSize) return std::nullopt;
  if (element->id != ebml::id::kSimpleBlock && element->id != ebml::id::kBlock &&
      element->id != ebml::id::kBlockGroup) {
    return std::nullopt;
  }
  // A larger block is passed over by the parsers unread.
  if (element->size > kMaxBlockSize + kBlockHeadersProbe) return std::nullopt;
  return io::ByteRange{position, reader.position() - position + element->size};
}

// The first-wave read, from a block's earliest start, that would have
// fetched blocks of these `lengths` (from their own start) at the least
// cost: every byte read, plus kRequestCostBytes for each block it leaves a
// tail of to a second read. Each block's own length (plus the 7 bytes its
// start may lie past the earliest) is a candidate; the result lies in
// [kBlockHeadersProbe, kMaxFirstRead].
std::uint64_t cheapest_first_read(std::vector<std::uint64_t>& lengths) {
  constexpr std::uint64_t kStartSpread = kClusterHeaderMax - kClusterIdSize - 1;
  std::ranges::sort(lengths);
  std::uint64_t best = kBlockHeadersProbe;
  std::uint64_t best_cost = UINT64_MAX;
  // Reading `read` bytes of each, the blocks before `shorter` fit whole and
  // cost `read` each; the rest cost their whole length (`tails` sums them)
  // and a second request.
  std::uint64_t tails = 0;
  for (const std::uint64_t length : lengths) tails += length + kStartSpread;
  std::size_t shorter = 0;
  const auto consider = [&](std::uint64_t read) {
    read = std::clamp<std::uint64_t>(read, kBlockHeadersProbe, kMaxFirstRead);
    while (shorter < lengths.size() && lengths[shorter] + kStartSpread <= read) {
      tails -= lengths[shorter] + kStartSpread;
      ++shorter;
    }
    const std::uint64_t longer = lengths.size() - shorter;
    const std::uint64_t cost = shorter * read + tails + longer * io::kRequestCostBytes;
    if (cost < best_cost) {
      best_cost = cost;
      best = read;
    }
  };
  consider(kBlockHeadersProbe);
  for (const std::uint64_t length : lengths) consider(length + kStartSpread);
  return best;
}

}  // namespace

Result<void> CueFetcher::open() {
  auto unbuffered = source_->reopen(ByteSource::Cache::Bypass);
  if (unbuffered) {
    file_ = std::move(*unbuffered);
    exact_ = true;
    return {};
  }
  return open_cached();
}

Result<void> CueFetcher::open_cached() {
  auto file = source_->reopen();
  if (!file) return fail(std::move(file.error()));
  (*file)->advise(ByteSource::Advice::Random);
  file_ = std::move(*file);
  exact_ = false;
  return {};
}

Result<io::Extents> CueFetcher::fetch(std::span<const PgsCuePoint> points) {
  if (!file_) {
    if (auto r = open(); !r) return fail(std::move(r.error()));
  }
  auto got = fetch_waves(points);
  if (got) return got;
  // A file system that takes O_DIRECT at the open may still want its reads
  // aligned to its blocks (every local one does): read through the cache.
  const IoError* cause = got.error().cause();
  if (exact_ && source_ && cause != nullptr && cause->os_code() == EINVAL) {
    if (auto r = open_cached(); !r) return fail(std::move(r.error()));
    got = fetch_waves(points);
    if (got) return got;
  }
  // A read refused part-way through the file (a failing disk, a share that
  // drops a request): nothing is fetched ahead for these cue points, and the
  // parsers read the file themselves, as on a local disk. They keep what
  // lies before the damage and meet the failure where it is.
  if (io::is_read_failure(got.error())) return io::Extents{};
  return got;
}

Result<io::Extents> CueFetcher::fetch_waves(std::span<const PgsCuePoint> points) {
  const ByteSource& file = *file_;
  auto size = file.size();
  if (!size) return fail(std::move(size.error()));
  std::uint64_t budget = kMaxPlannedFetchBytes;
  // Exact reads are not widened; cached ones cover whole pages, which hold
  // the start of most blocks with their headers.
  io::PlanRules rules;
  if (exact_) rules.align = 1;
  const std::uint64_t first_read = exact_ ? first_read_ : kBlockHeadersProbe;

  std::vector<io::ByteRange> needs;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const PgsCuePoint& p = points[k];
    if (!p.relative_position) continue;
    const std::uint64_t cluster = p.cluster_position;
    const std::uint64_t relative = *p.relative_position;
    if (cluster > kNoEnd - kClusterHeaderMax - first_read ||
        relative > kNoEnd - cluster - kClusterHeaderMax - first_read) {
      continue;
    }
    if (k == 0 || points[k - 1].cluster_position != cluster) {
      need(needs, cluster, cluster + kClusterHeaderMax, *size);
    }
    // The Cluster's size takes 1 to 8 bytes: its data starts somewhere in
    // [cluster + 5, cluster + 12].
    const std::uint64_t earliest = cluster + kClusterIdSize + 1 + relative;
    need(needs, earliest,
         std::max(earliest + first_read,
                  cluster + kClusterHeaderMax + relative + kBlockHeadersProbe),
         *size);
  }
  auto first = pool_.fetch(file, plan_within(needs, rules, budget));
  if (!first) return first;

  // The headers are in memory now: find the blocks that run past what the
  // first wave holds, and learn the round's block sizes for the next.
  auto reader = io::SeekBufReader::with_capacity(
      kBlockHeadersProbe,
      std::make_shared<const io::ExtentsSource>(memory_source({}, nullptr), *first));
  needs.clear();
  std::vector<std::uint64_t> lengths;
  for (const PgsCuePoint& p : points) {
    if (!p.relative_position) continue;
    const auto block = block_extent(reader, p);
    if (!block) continue;
    lengths.push_back(block->length);
    const std::uint64_t held = block->offset + first->at(block->offset).size();
    need(needs, held, block->end(), *size);
  }
  if (!lengths.empty()) first_read_ = cheapest_first_read(lengths);
  if (needs.empty()) return first;
  auto second = pool_.fetch(file, plan_within(needs, rules, budget));
  if (!second) return second;
  first->merge(std::move(*second));
  return first;
}

}  // namespace capsift::mkv
