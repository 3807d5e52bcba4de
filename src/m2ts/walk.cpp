#include "m2ts/walk.hpp"

namespace capsift::m2ts {

Result<void> PacketWalk::recover_from(io::SeekBufReader& reader, std::uint64_t failed_at) {
  const std::uint64_t from = failed_at + 1;
  if (auto r = reader.seek_to(from); !r) return r;
  const std::uint64_t limit = file_size_ > from ? std::min(file_size_ - from, kResyncLimit) : 0;
  auto found = resync(reader, format_, limit);
  if (!found) return fail(std::move(found.error()));
  if (*found) return {};
  // Nothing within reach: the rest of the file is given up.
  gave_up_at_ = from + limit;
  return reader.seek_to(file_size_);
}

}  // namespace capsift::m2ts
