// A file read through its descriptor: pread(2) at the offsets asked for.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "capsift/byte_source.hpp"
#include "io/fd.hpp"

namespace capsift::io {

class FdSource final : public ByteSource {
 public:
  // `path` opened with `flags` (O_RDONLY and more), its size taken now.
  static Result<std::shared_ptr<const FdSource>> open(const std::filesystem::path& path, int flags);
  FdSource(Fd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> dst) const override;
  Result<std::uint64_t> size() const override { return size_; }
  // The same file opened again through /proc/self/fd (its own read-ahead
  // state), or a copy of the descriptor where that cannot be done. With
  // Cache::Bypass, opened with O_DIRECT: on a network file system (NFS, SMB,
  // FUSE) such a read asks the server for exactly the bytes named, where a
  // cached read asks for whole pages and the kernel's read-ahead; local file
  // systems refuse it (at the open, or with EINVAL at a read not aligned to
  // their blocks), and the caller then reads through the cache instead.
  Result<std::shared_ptr<const ByteSource>> reopen(Cache cache) const override;
  // Whether the file lives on a network file system (NFS, SMB/CIFS, 9P,
  // Ceph, AFS) or a FUSE one (sshfs, rclone and most other network mounts
  // are FUSE): storage where every read request waits for a round trip.
  // False where the file system cannot be asked.
  bool remote() const override;
  void advise(Advice advice, std::uint64_t offset, std::uint64_t length) const override;
  // First asked of the page cache alone (preadv2's RWF_NOWAIT); what it does
  // not hold is then read as read_at would. Where the kernel or the file
  // system cannot answer from the cache alone (FUSE, older kernels), every
  // read counts as waiting, without asking again.
  Result<Read> read_at_noting_wait(std::uint64_t offset,
                                   std::span<std::uint8_t> dst) const override;

  int fd() const { return fd_.get(); }

 private:
  Fd fd_;
  std::uint64_t size_;
  mutable std::atomic<bool> cache_cannot_tell_{false};
};

// The descriptor behind `source` when it is a file read as it is (for
// copy_file_range); -1 otherwise.
int descriptor_of(const ByteSource& source);

}  // namespace capsift::io
