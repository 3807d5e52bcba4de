// The packet walk: how a scan steps from packet to packet through a
// transport stream, one block at a time, and finds its way back after
// damage.
//
// From a position p (P the packet size) the walk looks at the packet there.
// With its sync byte in place the packet is handed on and the walk goes on
// at p + P. Without it the grid is searched for again from p + 1: first
// among the next P offsets, where the two sync bytes one packet apart must
// both lie in the file, then with resync over at most kResyncLimit bytes of
// the file; when that finds nothing, the rest of the file is given up. A
// partial packet at the end of the file ends the walk: the file was cut
// inside it (cut_at).
//
// Where the walk goes from a position depends on the position and the
// file's bytes alone, never on where a block was cut: a block that ends
// inside a search window is read again from the damaged packet. That is
// what lets scans that start at different offsets agree: once two walks
// stand on the same position they go on together, packet for packet.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "capsift/error.hpp"
#include "io/reader.hpp"
#include "m2ts/ts_packet.hpp"

namespace capsift::m2ts {

// Scans read the stream in blocks of this size.
inline constexpr std::size_t kReadBlockSize = 2 * 1024 * 1024;
// After a damaged packet, resync looks this far for the packet grid.
inline constexpr std::uint64_t kResyncLimit = 256 * 1024;

// Every 13-bit PID has a slot in the selection table.
inline constexpr std::size_t kPidCount = 8192;
inline constexpr std::uint16_t kNotSelected = 0xFFFF;
// PID -> index of the selected track, or kNotSelected.
using SlotTable = std::array<std::uint16_t, kPidCount>;

class PacketWalk {
 public:
  PacketWalk(PacketFormat format, std::uint64_t file_size, const SlotTable& slots)
      : format_(format), file_size_(file_size), slots_(&slots) {}

  // Reads one block of up to `buffer.size()` bytes at the reader's position
  // and walks its packets, calling on_packet(slot, offset, packet) for each
  // whole packet of a selected PID (`packet` the 188 bytes after any
  // prefix, `offset` where the packet starts in the file). The walk stops
  // at the first position at or after `stop`: the reader is left at the
  // walk's next position, which is at least `stop` once the walk got there,
  // and the file size once the walk has ended. The block read reaches at
  // most kReadPast bytes beyond `stop`. A read or seek failure is an Io
  // error.
  template <class OnPacket>
  Result<void> block(io::SeekBufReader& reader, std::span<std::uint8_t> buffer, std::uint64_t stop,
                     OnPacket&& on_packet);

  // The first position of the walk whose packet has its sync byte: where it
  // found the grid. Nothing before the first block, or when it never did.
  std::optional<std::uint64_t> entry() const { return entry_; }
  // Where the walk gave the rest of the file up, as far as resync looked;
  // nothing while it has not.
  std::optional<std::uint64_t> gave_up_at() const { return gave_up_at_; }
  // Where the packet starts that the end of the file cut short, once the
  // walk has come to it.
  std::optional<std::uint64_t> cut_at() const { return cut_at_; }

  // A block may read this far past `stop`: enough for a packet that starts
  // before it and for the search after a damaged one.
  static constexpr std::uint64_t kReadPast = 3 * kMaxPacketSize;

 private:
  // The packet at `failed_at` has no sync byte and the search within the
  // block found no grid: resync from the next byte, or give up.
  Result<void> recover_from(io::SeekBufReader& reader, std::uint64_t failed_at);

  PacketFormat format_;
  std::uint64_t file_size_;
  const SlotTable* slots_;
  std::optional<std::uint64_t> entry_;
  std::optional<std::uint64_t> gave_up_at_;
  std::optional<std::uint64_t> cut_at_;
};

template <class OnPacket>
Result<void> PacketWalk::block(io::SeekBufReader& reader, std::span<std::uint8_t> buffer,
                               std::uint64_t stop, OnPacket&& on_packet) {
  const std::size_t prefix = prefix_size(format_);
  const std::size_t size = packet_size(format_);
  const std::uint64_t start = reader.position();
  if (start >= stop) return {};
  if (file_size_ - start < size) {
    cut_at_ = start;
    return reader.seek_to(file_size_);
  }

  std::uint64_t want = std::min<std::uint64_t>(file_size_ - start, buffer.size());
  if (stop < file_size_) want = std::min(want, stop - start + kReadPast);
  const auto length = static_cast<std::size_t>(want);
  const bool at_file_end = start + length == file_size_;
  const std::span<std::uint8_t> block = buffer.first(length);
  if (auto r = reader.read_exact(block); !r) return r;

  std::size_t o = 0;
  if (block[prefix] != kSyncByte) {
    const auto grid = length > prefix + size ? find_packet_grid(block, format_) : std::nullopt;
    if (!grid) return recover_from(reader, start);
    o = *grid;
  }
  if (!entry_) entry_ = start + o;
  const SlotTable& slots = *slots_;
  while (o + size <= length) {
    if (start + o >= stop) break;
    if (block[o + prefix] != kSyncByte) [[unlikely]] {
      // The search looks at the next P offsets, each with a sync byte one
      // packet on: a block cut short of that is read again from here.
      if (!at_file_end && length < o + 1 + prefix + 2 * size) break;
      const auto grid =
          length - o > prefix + size ? find_packet_grid(block, format_, o + 1) : std::nullopt;
      if (!grid) return recover_from(reader, start + o);
      o = *grid;
      continue;
    }
    const std::uint8_t* ts = block.data() + o + prefix;
    const std::uint16_t slot = slots[packet_pid({ts, 3})];
    if (slot != kNotSelected) {
      on_packet(slot, start + o, std::span<const std::uint8_t, kTsPacketSize>(ts, kTsPacketSize));
    }
    o += size;
  }
  // The packet the walk stands on is read again, whole, with the next block.
  if (o != length) return reader.seek_to(start + o);
  return {};
}

}  // namespace capsift::m2ts
