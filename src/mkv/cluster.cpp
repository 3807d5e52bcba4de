#include "mkv/cluster.hpp"

#include <limits>

#include "ebml/element.hpp"
#include "ebml/ids.hpp"
#include "ebml/vint.hpp"

namespace capsift::mkv {

namespace {

constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

// The end offset of data of `size` bytes at `start`; an unknown size (or
// one that overflows) runs to the end of everything.
std::uint64_t end_of(std::uint64_t start, std::uint64_t size) {
  if (size == ebml::kUnknownSize || size > kNoEnd - start) return kNoEnd;
  return start + size;
}

// Passes over an element's data; an unknown size has no data to pass.
Result<void> pass_over(io::SeekBufReader& reader, std::uint64_t size, bool sequential) {
  if (size == ebml::kUnknownSize || size == 0) return {};
  return sequential ? reader.drain(size) : reader.skip(size);
}

}  // namespace

Result<std::vector<PgsBlock>> scan_cluster_inner(io::SeekBufReader& reader,
                                                 std::uint64_t data_start, std::uint64_t size,
                                                 std::span<const std::uint64_t> track_numbers,
                                                 bool sequential) {
  if (!sequential) {
    if (auto r = reader.seek_to(data_start); !r) return fail(std::move(r.error()));
  }
  std::vector<PgsBlock> blocks;
  std::uint64_t cluster_timestamp = 0;
  const std::uint64_t end = end_of(data_start, size);
  while (reader.position() < end) {
    auto child = ebml::read_element_header(reader);
    if (!child) break;
    switch (child->id) {
      case ebml::id::kClusterTimestamp: {
        auto value = ebml::read_unsigned(reader, child->id, child->size);
        if (!value) return fail(std::move(value.error()));
        cluster_timestamp = *value;
        break;
      }
      case ebml::id::kSimpleBlock:
        if (auto r = extract_pgs_from_block(reader, child->size, cluster_timestamp, track_numbers,
                                            blocks, sequential);
            !r) {
          return fail(std::move(r.error()));
        }
        break;
      case ebml::id::kBlockGroup: {
        const std::uint64_t group_end = end_of(reader.position(), child->size);
        while (reader.position() < group_end) {
          auto inner = ebml::read_element_header(reader);
          if (!inner) break;  // the group is abandoned; the Cluster goes on
          Result<void> r = inner->id == ebml::id::kBlock
                               ? extract_pgs_from_block(reader, inner->size, cluster_timestamp,
                                                        track_numbers, blocks, sequential)
                               : pass_over(reader, inner->size, sequential);
          if (!r) return fail(std::move(r.error()));
        }
        break;
      }
      default:
        if (auto r = pass_over(reader, child->size, sequential); !r) {
          return fail(std::move(r.error()));
        }
    }
  }
  return blocks;
}

Result<std::vector<PgsBlock>> extract_blocks_for_cue_point(
    io::SeekBufReader& reader, const PgsCuePoint& cue_point,
    std::span<const std::uint64_t> track_numbers, ClusterMemo& memo) {
  std::vector<PgsBlock> blocks;
  const std::uint64_t cluster = cue_point.cluster_position;

  if (cue_point.relative_position) {
    std::uint64_t data_start = 0;
    if (auto known = memo.cluster_data_starts.find(cluster);
        known != memo.cluster_data_starts.end()) {
      data_start = known->second;
    } else {
      if (auto r = reader.seek_to(cluster); !r) return fail(std::move(r.error()));
      if (auto r = reader.fill_buffer(kBlockHeadersProbe); !r) return fail(std::move(r.error()));
      auto id = ebml::read_element_id(reader);
      if (!id) return fail(std::move(id.error()));
      if (id->value != ebml::id::kCluster) return blocks;
      auto size = ebml::read_element_size(reader);
      if (!size) return fail(std::move(size.error()));
      data_start = reader.position();
      memo.cluster_data_starts.emplace(cluster, data_start);
    }
    const std::uint64_t relative = *cue_point.relative_position;
    if (relative > kNoEnd - data_start) return blocks;
    const std::uint64_t position = data_start + relative;
    if (!memo.read_blocks.insert(position).second) return blocks;
    auto block = read_block_at_position(reader, position, cue_point.time, track_numbers);
    if (!block) return fail(std::move(block.error()));
    if (*block) blocks.push_back(std::move(**block));
    return blocks;
  }

  if (!memo.scanned_clusters.insert(cluster).second) return blocks;
  if (auto r = reader.seek_to(cluster); !r) return fail(std::move(r.error()));
  auto id = ebml::read_element_id(reader);
  if (!id) return fail(std::move(id.error()));
  if (id->value != ebml::id::kCluster) return blocks;
  auto size = ebml::read_element_size(reader);
  if (!size) return fail(std::move(size.error()));
  if (size->value == ebml::kUnknownSize) return blocks;
  return scan_cluster_inner(reader, reader.position(), size->value, track_numbers, false);
}

}  // namespace capsift::mkv
