#include "mkv/cue_fetch.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "capsift/limits.hpp"
#include "ebml/element.hpp"
#include "ebml/ids.hpp"
#include "ebml/vint.hpp"
#include "io/read_plan.hpp"
#include "mkv/block.hpp"

namespace capsift::mkv {

namespace {

constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
// A Cluster's ID (4 bytes) and size (1 to 8 bytes) before its data.
constexpr std::uint64_t kClusterIdSize = 4;
constexpr std::uint64_t kClusterHeaderMax = kClusterIdSize + 8;

// Adds the need [begin, end) cut to the file's `size`; nothing where it
// starts at or past the end.
void need(std::vector<io::ByteRange>& needs, std::uint64_t begin, std::uint64_t end,
          std::uint64_t size) {
  end = std::min(end, size);
  if (begin < end) needs.push_back({begin, end - begin});
}

// The planned reads of `needs`, the ones past `budget` bytes dropped.
std::vector<io::ByteRange> plan_within(std::span<const io::ByteRange> needs,
                                       std::uint64_t& budget) {
  std::vector<io::ByteRange> reads = io::plan_reads(needs);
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

}  // namespace

Result<io::Extents> fetch_cue_points(io::FetchPool& pool, const io::File& file,
                                     std::span<const PgsCuePoint> points) {
  auto size = file.size();
  if (!size) return fail(std::move(size.error()));
  std::uint64_t budget = kMaxPlannedFetchBytes;

  std::vector<io::ByteRange> needs;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const PgsCuePoint& p = points[k];
    if (!p.relative_position) continue;
    const std::uint64_t cluster = p.cluster_position;
    const std::uint64_t relative = *p.relative_position;
    if (cluster > kNoEnd - kClusterHeaderMax - kBlockHeadersProbe ||
        relative > kNoEnd - cluster - kClusterHeaderMax - kBlockHeadersProbe) {
      continue;
    }
    if (k == 0 || points[k - 1].cluster_position != cluster) {
      need(needs, cluster, cluster + kClusterHeaderMax, *size);
    }
    // The Cluster's size takes 1 to 8 bytes: its data starts somewhere in
    // [cluster + 5, cluster + 12].
    need(needs, cluster + kClusterIdSize + 1 + relative,
         cluster + kClusterHeaderMax + relative + kBlockHeadersProbe, *size);
  }
  auto first = pool.fetch(file, plan_within(needs, budget));
  if (!first) return first;

  // The headers are in memory now: find the blocks that run past what the
  // first wave holds.
  auto reader = io::SeekBufReader::with_capacity(
      kBlockHeadersProbe, io::File::over_extents(io::File::from_bytes({}), *first));
  needs.clear();
  for (const PgsCuePoint& p : points) {
    if (!p.relative_position) continue;
    const auto block = block_extent(reader, p);
    if (!block) continue;
    const std::uint64_t held = block->offset + first->at(block->offset).size();
    need(needs, held, block->end(), *size);
  }
  if (needs.empty()) return first;
  auto second = pool.fetch(file, plan_within(needs, budget));
  if (!second) return second;
  first->merge(std::move(*second));
  return first;
}

}  // namespace capsift::mkv
