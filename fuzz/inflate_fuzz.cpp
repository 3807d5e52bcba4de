// The size-capped inflater of Matroska blocks: any input either inflates to
// at most the cap or fails with a message, and agrees with zlib's own
// reading of the stream (the decoder checks the zlib header and checksum
// itself); header stripping puts the prefix back in front.
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "fuzz_support.hpp"
#include "mkv/block.hpp"

namespace {

// zlib inflating `data` with its own header and checksum handling, into a
// buffer of one byte over the cap: the bytes, or nothing where zlib fails
// or the output does not fit under the cap.
std::optional<std::vector<std::uint8_t>> zlib_reference(std::span<const std::uint8_t> data) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out(
      std::min<std::size_t>(capsift::kMaxInflatedBlockSize + 1, 64 * 1024 + data.size() * 1100));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int ret = inflate(&z, Z_FINISH);
  const std::size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  if (ret != Z_STREAM_END || produced > capsift::kMaxInflatedBlockSize) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace capsift;
  std::span<const std::uint8_t> bytes(data, size);
  mkv::BlockDecoder decoder;
  const auto zlib = mkv::ContentCompAlgo::zlib();
  // Twice through one decoder: its state must be reset between blocks.
  for (int pass = 0; pass < 2; ++pass) {
    auto out = mkv::decode_block_data(decoder, bytes, &zlib);
    if (out) {
      fuzz::require(out->size() <= kMaxInflatedBlockSize, "inflated past the cap");
    } else {
      fuzz::require_error_text(out.error());
    }
    if (pass == 0) {
      const auto reference = zlib_reference(bytes);
      fuzz::require(out.has_value() == reference.has_value(), "zlib reads the stream otherwise");
      if (out) {
        fuzz::require(std::ranges::equal(*out, *reference), "zlib inflates other bytes");
      }
    }
  }
  const auto stripped = mkv::ContentCompAlgo::header_stripping({0x50, 0x47});
  auto out = mkv::decode_block_data(decoder, bytes, &stripped);
  fuzz::require(out.has_value() && out->size() == size + 2, "header stripping lost bytes");
  return 0;
}
