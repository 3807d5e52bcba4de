// The size-capped inflater of Matroska blocks: any input either inflates to
// at most the cap or fails with a message; header stripping puts the prefix
// back in front.
#include "fuzz_support.hpp"
#include "mkv/block.hpp"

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
  }
  const auto stripped = mkv::ContentCompAlgo::header_stripping({0x50, 0x47});
  auto out = mkv::decode_block_data(decoder, bytes, &stripped);
  fuzz::require(out.has_value() && out->size() == size + 2, "header stripping lost bytes");
  return 0;
}
