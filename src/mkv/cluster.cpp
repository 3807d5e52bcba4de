/*
 * Finds the PGS blocks of the wanted tracks inside Matroska Clusters, either by walking a whole
 * Cluster's children or by jumping to the one block that a cue point's relative position names.
 * scan_cluster drives the walk. It bounds the walk by the declared end or by the file's size, and
 * hands each child to scan_child. scan_child keeps the Cluster Timestamp current and passes
 * SimpleBlocks and the Blocks inside BlockGroups to extract_pgs_from_block.
 * extract_blocks_for_cue_point uses a ClusterMemo so that each Cluster header is located once,
 * each named block is read once and each whole Cluster is scanned once. advise_cue_point and
 * CueReadAhead send WillNeed hints for the coming cue points once the reader has waited on
 * storage.
 */
#include "mkv/cluster.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "ebml/element.hpp"
#include "ebml/ids.hpp"
#include "ebml/vint.hpp"

namespace capsift::mkv {

namespace {

// Serves both as the "runs to the end of everything" sentinel and as the bound in the overflow
// checks of offset sums.
constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

// The end offset of data of `size` bytes at `start`; an unknown size (or
// one that overflows) runs to the end of everything.
std::uint64_t end_of(std::uint64_t start, std::uint64_t size) {
  // Testing size > kNoEnd - start avoids a wrapped sum: start 100 with a size of kNoEnd - 50 gives
  // kNoEnd rather than 49.
  if (size == ebml::kUnknownSize || size > kNoEnd - start) return kNoEnd;
  return start + size;
}

// One child of a Cluster: its Timestamp, a block, a BlockGroup, or anything
// else passed over.
Result<void> scan_child(io::SeekBufReader& reader, const ebml::ElementHeader& child,
                        std::uint64_t& cluster_timestamp,
                        std::span<const std::uint64_t> track_numbers, bool sequential,
                        std::vector<PgsBlock>& blocks) {
  // cluster_timestamp is passed by reference, so a Timestamp child sets the time for every block
  // read after it in this Cluster.
  switch (child.id) {
    case ebml::id::kClusterTimestamp: {
      auto value = ebml::read_unsigned(reader, child.id, child.size);
      if (!value) return fail(std::move(value.error()));
      cluster_timestamp = *value;
      return {};
    }
    case ebml::id::kSimpleBlock:
      return extract_pgs_from_block(reader, child.size, cluster_timestamp, track_numbers, blocks,
                                    sequential);
    case ebml::id::kBlockGroup: {
      // The group's end counts from just after its header. A group of unknown size gets kNoEnd, so
      // its loop ends only when a header fails to read.
      const std::uint64_t group_end = end_of(reader.position(), child.size);
      while (reader.position() < group_end) {
        auto inner = ebml::read_element_header(reader);
        if (!inner) {
          // An operating-system read failure always propagates. Any other header error only ends
          // the group.
          if (io::is_read_failure(inner.error())) return fail(std::move(inner.error()));
          break;  // the group is abandoned; the Cluster goes on
        }
        // Only Block children are extracted. BlockDuration, ReferenceBlock and other children are
        // passed over, read through or sought over as `sequential` says.
        Result<void> r = inner->id == ebml::id::kBlock
                             ? extract_pgs_from_block(reader, inner->size, cluster_timestamp,
                                                      track_numbers, blocks, sequential)
                             : pass_over(reader, inner->size, sequential);
        // An error inside the group goes up to scan_cluster, which tolerates it only in a Cluster
        // the file cuts short.
        if (!r) return r;
      }
      return {};
    }
    default:
      return pass_over(reader, child.size, sequential);
  }
}

}  // namespace

// kCluster is in the list, so the next Cluster ends one of unknown size. Every listed ID sits at
// the Segment's level or above.
bool ends_unknown_size_cluster(std::uint64_t id) {
  switch (id) {
    case ebml::id::kCluster:
    case ebml::id::kCues:
    case ebml::id::kTags:
    case ebml::id::kSeekHead:
    case ebml::id::kInfo:
    case ebml::id::kTracks:
    case ebml::id::kChapters:
    case ebml::id::kAttachments:
    case ebml::id::kSegment:
    case ebml::id::kEbml:
      return true;
    default:
      return false;
  }
}

Result<ClusterScan> scan_cluster(io::SeekBufReader& reader, std::uint64_t data_start,
                                 std::uint64_t size, std::span<const std::uint64_t> track_numbers,
                                 bool sequential) {
  // In sequential mode the caller must already stand at data_start.
  if (!sequential) {
    if (auto r = reader.seek_to(data_start); !r) return fail(std::move(r.error()));
  }
  auto file_size = reader.source().size();
  if (!file_size) return fail(std::move(file_size.error()));
  const bool unknown = size == ebml::kUnknownSize;
  ClusterScan scan;
  scan.end = end_of(data_start, size);
  // A Cluster of unknown size is judged cut only after the loop, from where reading stopped.
  scan.cut = !unknown && scan.end > *file_size;
  // Nothing lies past the end of the file: a cut Cluster is read up to it.
  const std::uint64_t stop = std::min(scan.end, *file_size);
  std::uint64_t cluster_timestamp = 0;
  // Example: data_start 1000, size 500 and a file of 1200 bytes give end 1500, cut true and stop
  // 1200.
  while (reader.position() < stop) {
    // Remembered so that the reader can be put back before the header of an element that ends the
    // Cluster.
    const std::uint64_t child_start = reader.position();
    auto child = ebml::read_element_header(reader);
    if (!child) {
      if (io::is_read_failure(child.error())) return fail(std::move(child.error()));
      break;
    }
    // Only Clusters of unknown size test their children's IDs. A known-size Cluster runs to its
    // declared end whatever it holds.
    if (unknown && ends_unknown_size_cluster(child->id)) {
      if (auto r = reader.seek_to(child_start); !r) return fail(std::move(r.error()));
      // The end is the start of the ending element's header, not the position after it.
      scan.end = child_start;
      return scan;
    }
    if (auto r =
            scan_child(reader, *child, cluster_timestamp, track_numbers, sequential, scan.blocks);
        !r) {
      // A non-OS error is tolerated only when the Cluster is cut, taken to be the cut falling
      // inside this child. In a whole Cluster the same error fails the scan.
      if (io::is_read_failure(r.error()) || !scan.cut) return fail(std::move(r.error()));
      break;  // the cut fell inside this child
    }
  }
  if (unknown) {
    // Ended by the end of the file (or by data that is no element): the
    // Cluster ends where the reading stopped, and a child that ran past the
    // end of the file was cut.
    scan.end = reader.position();
    scan.cut = scan.end > *file_size;
  }
  return scan;
}

// Discards end and cut.
Result<std::vector<PgsBlock>> scan_cluster_inner(io::SeekBufReader& reader,
                                                 std::uint64_t data_start, std::uint64_t size,
                                                 std::span<const std::uint64_t> track_numbers,
                                                 bool sequential) {
  auto scan = scan_cluster(reader, data_start, size, track_numbers, sequential);
  if (!scan) return fail(std::move(scan.error()));
  return std::move(scan->blocks);
}

void advise_cue_point(const ByteSource& source, const PgsCuePoint& cue_point, bool with_cluster) {
  // A cue point with no relative position names a whole Cluster and gets no advice.
  if (!cue_point.relative_position) return;
  // The ID and size before a Cluster's data take at most 12 bytes.
  constexpr std::uint64_t kClusterHeader = 12;
  const std::uint64_t cluster = cue_point.cluster_position;
  const std::uint64_t relative = *cue_point.relative_position;
  // Both sums below, cluster + 12 + kBlockProbe and cluster + relative + 12 + kBlockProbe, must
  // fit in 64 bits, or no advice is given.
  if (cluster > kNoEnd - kClusterHeader - kBlockProbe ||
      relative > kNoEnd - cluster - kClusterHeader - kBlockProbe) {
    return;
  }
  // When the block starts within kBlockProbe of the data, one range covers both. For example,
  // relative 100 gives a single range of 12 + 100 + kBlockProbe bytes from the Cluster.
  if (with_cluster && relative <= kBlockProbe) {  // header and block are neighbours
    source.advise(ByteSource::Advice::WillNeed, cluster, kClusterHeader + relative + kBlockProbe);
    return;
  }
  if (with_cluster) source.advise(ByteSource::Advice::WillNeed, cluster, kBlockHeadersProbe);
  // The block's range starts at cluster + relative and is 12 bytes longer, because the data start
  // lies up to 12 bytes past the Cluster's position.
  source.advise(ByteSource::Advice::WillNeed, cluster + relative, kClusterHeader + kBlockProbe);
}

void CueReadAhead::before(const io::SeekBufReader& reader, std::span<const PgsCuePoint> points,
                          std::size_t next) {
  // cold_ latches. After the first wait every later call advises, even if no read waits again.
  if (!cold_) {
    if (reader.waits() == 0) return;
    cold_ = true;
  }
  // A Cluster's header is read once, for its first cue point, and advised
  // with it.
  const std::size_t end = std::min(points.size(), next + 1 + kAdviseAhead);
  // Starting at advised_ means each point is advised at most once across calls.
  for (std::size_t k = std::max(advised_, next + 1); k < end; ++k) {
    // The header is advised only for the first point of a run that shares a cluster position.
    advise_cue_point(reader.source(), points[k],
                     k == 0 || points[k - 1].cluster_position != points[k].cluster_position);
  }
  // max keeps advised_ from moving back if a smaller `next` is passed.
  advised_ = std::max(advised_, end);
}

Result<std::vector<PgsBlock>> extract_blocks_for_cue_point(
    io::SeekBufReader& reader, const PgsCuePoint& cue_point,
    std::span<const std::uint64_t> track_numbers, ClusterMemo& memo) {
  std::vector<PgsBlock> blocks;
  const std::uint64_t cluster = cue_point.cluster_position;

  if (cue_point.relative_position) {
    std::uint64_t data_start = 0;
    // A hit skips the seek and the header reads for every later cue point in the same Cluster.
    if (auto known = memo.cluster_data_starts.find(cluster);
        known != memo.cluster_data_starts.end()) {
      data_start = known->second;
    } else {
      if (auto r = reader.seek_to(cluster); !r) return fail(std::move(r.error()));
      if (auto r = reader.fill_buffer(kBlockHeadersProbe); !r) return fail(std::move(r.error()));
      auto id = ebml::read_element_id(reader);
      if (!id) return fail(std::move(id.error()));
      // A position holding no Cluster gives no blocks and no error. It is not memoized, so it is
      // checked again each time.
      if (id->value != ebml::id::kCluster) return blocks;
      auto size = ebml::read_element_size(reader);
      if (!size) return fail(std::move(size.error()));
      data_start = reader.position();
      memo.cluster_data_starts.emplace(cluster, data_start);
    }
    const std::uint64_t relative = *cue_point.relative_position;
    // A sum that would overflow gives no blocks.
    if (relative > kNoEnd - data_start) return blocks;
    const std::uint64_t position = data_start + relative;
    // The position is recorded before the read, so a duplicate yields nothing, even when the first
    // read found no wanted block.
    if (!memo.read_blocks.insert(position).second) return blocks;
    // The block is timed by the cue point's time, not by the Cluster's Timestamp.
    auto block = read_block_at_position(reader, position, cue_point.time, track_numbers);
    if (!block) return fail(std::move(block.error()));
    if (*block) blocks.push_back(std::move(**block));
    return blocks;
  }

  // Recorded before scanning, so a Cluster whose scan failed is not scanned again through this
  // memo.
  if (!memo.scanned_clusters.insert(cluster).second) return blocks;
  if (auto r = reader.seek_to(cluster); !r) return fail(std::move(r.error()));
  auto id = ebml::read_element_id(reader);
  if (!id) return fail(std::move(id.error()));
  if (id->value != ebml::id::kCluster) return blocks;
  auto size = ebml::read_element_size(reader);
  if (!size) return fail(std::move(size.error()));
  // Passes sequential false, so unwanted data is sought over rather than read.
  return scan_cluster_inner(reader, reader.position(), size->value, track_numbers, false);
}

}  // namespace capsift::mkv
