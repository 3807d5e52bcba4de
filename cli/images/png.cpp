#include "images/png.hpp"

#include <fcntl.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "output/unique_fd.hpp"
#include "tool_limits.hpp"

namespace capsift::cli {
namespace {

static_assert(sizeof(Rgba) == 4, "RGBA pixels are handed to libspng as bytes");

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

PgsError png_error(std::string_view what, int code) {
  return PgsError::encoding_error(std::string(what) + ": " + spng_strerror(code));
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
  const Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return fail(PgsError::encoding_error("PNG encoder: out of memory"));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int e = spng_set_ihdr(ctx.get(), &ihdr); e != 0) return fail(png_error("PNG header", e));
  const std::size_t bytes = image.pixels.size() * sizeof(Rgba);
  if (int e = spng_encode_image(ctx.get(), image.pixels.data(), bytes, SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE);
      e != 0) {
    return fail(png_error("PNG encoding", e));
  }
  std::size_t size = 0;
  int error = 0;
  const std::unique_ptr<void, decltype(&std::free)> buffer(
      spng_get_png_buffer(ctx.get(), &size, &error), &std::free);
  if (!buffer) return fail(png_error("PNG encoding", error));
  const auto* begin = static_cast<const std::uint8_t*>(buffer.get());
  return std::vector<std::uint8_t>(begin, begin + size);
}

Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  const Context ctx(spng_ctx_new(0));
  if (!ctx) return fail(PgsError::encoding_error("PNG decoder: out of memory"));
  spng_set_image_limits(ctx.get(), kMaxImageSide, kMaxImageSide);
  // Ancillary chunks (text, profiles) are not kept; bound what they may cost.
  spng_set_chunk_limits(ctx.get(), png.size(), png.size());
  if (int e = spng_set_png_buffer(ctx.get(), png.data(), png.size()); e != 0) {
    return fail(png_error("not a PNG image", e));
  }
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr); e != 0) {
    if (e == SPNG_EWIDTH || e == SPNG_EHEIGHT || e == SPNG_EUSER_WIDTH || e == SPNG_EUSER_HEIGHT) {
      return fail(PgsError::encoding_error("image larger than " + std::to_string(kMaxImageSide) +
                                           " x " + std::to_string(kMaxImageSide) + " pixels"));
    }
    return fail(png_error("not a PNG image", e));
  }
  RgbaImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.pixels.resize(std::size_t{ihdr.width} * ihdr.height);
  const std::size_t bytes = image.pixels.size() * sizeof(Rgba);
  if (int e = spng_decode_image(ctx.get(), image.pixels.data(), bytes, SPNG_FMT_RGBA8,
                                SPNG_DECODE_TRNS);
      e != 0) {
    return fail(png_error("damaged PNG image", e));
  }
  return image;
}

namespace {

// Opens `path` for reading; a directory is refused. With `regular_only`
// the file is opened without blocking, so that a FIFO or a device cannot
// hold the command waiting for a writer, and must then be a regular file.
Result<UniqueFd> open_for_reading(const std::filesystem::path& path, bool regular_only) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0)));
  if (file.get() < 0) return fail(IoError::from_errno(errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(IoError::from_errno(errno));
  if (S_ISDIR(st.st_mode)) return fail(IoError::from_errno(EISDIR));
  if (regular_only && !S_ISREG(st.st_mode)) {
    return fail(IoError::invalid_data("not a regular file"));
  }
  return file;
}

// Reads all of `file` up to `limit` bytes; `path` names it in the error.
// Reads until the end, so that a file that grows (or is not a regular
// file) is still held to the limit.
Result<std::string> read_bounded_fd(const UniqueFd& file, const std::filesystem::path& path,
                                    std::uintmax_t limit) {
  std::string bytes;
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    const std::size_t have = bytes.size();
    bytes.resize(have + kChunk);
    const ssize_t n = ::read(file.get(), bytes.data() + have, kChunk);
    if (n < 0 && errno == EINTR) {
      bytes.resize(have);
      continue;
    }
    if (n < 0) return fail(IoError::from_errno(errno));
    bytes.resize(have + static_cast<std::size_t>(n));
    if (n == 0) return bytes;
    if (bytes.size() > limit) {
      return fail(PgsError::encoding_error(path.string() + ": larger than " +
                                           std::to_string(limit) + " bytes"));
    }
  }
}

}  // namespace

Result<std::string> read_bounded_file(const std::filesystem::path& path, std::uintmax_t limit) {
  auto file = open_for_reading(path, false);
  if (!file) return fail(std::move(file.error()));
  return read_bounded_fd(*file, path, limit);
}

Result<RgbaImage> read_png_file(const std::filesystem::path& path) {
  auto file = open_for_reading(path, true);
  if (!file) return fail(std::move(file.error()));
  auto bytes = read_bounded_fd(*file, path, kMaxPngFileSize);
  if (!bytes) return fail(std::move(bytes.error()));
  return decode_png({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
}

}  // namespace capsift::cli
